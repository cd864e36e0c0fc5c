#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <stdexcept>
#include <variant>
#include <vector>

class TIntegerHash;
class JsonNameBlock;

// Releases one hold on a block of names.
struct JsonNameBlockRelease
{
    void operator()(const JsonNameBlock *block) const;
};

// Every misuse of a node and every syntax error of a JSON text; what() is the UTF-8 form of message().
class TJSONError : public std::runtime_error
{
public:
    explicit TJSONError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {
    }
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

// The data type byte of a node.
enum class JsonDataType : quint8
{
    Null = 0,
    Boolean = 1,
    Integer = 2,
    Float = 3,
    String = 4,
    List = 5,
    Object = 6
};

// How floats are written and read in JSON text: general format with 15 significant digits, "." as the
// decimal separator and no thousands separator, whatever the locale of the process.
struct JsonNumberFormat
{
    static constexpr int Precision = 15;
    static constexpr char DecimalSeparator = '.';

    // Appends the text of a finite value.
    void appendFloat(QByteArray &out, double value) const;
    // Converts a number text of the parser's grammar; false when it lies beyond the range of a double.
    bool parseFloat(const char *begin, const char *end, double &value) const;
};

inline constexpr JsonNumberFormat JsonFormatSettings{};

// A scalar node and the base of all nodes. Nodes are owned through std::unique_ptr: a container owns its
// children, and a scalar that was given a container as its value owns that container.
class TJSONbase
{
public:
    explicit TJSONbase(TJSONbase *parent = nullptr);
    virtual ~TJSONbase();
    Q_DISABLE_COPY_MOVE(TJSONbase)

    // Nodes come from slabs of their own (see Json.cpp); every node class is made and freed this way.
    static void *operator new(size_t size);
    static void operator delete(void *node);

    virtual TJSONbase *GetParent() const;
    virtual JsonDataType GetDataType() const;
    // A copy of the value: null (an invalid QVariant), bool, qint64, double, QString, or for a container
    // held by reference a non-owning TJSONbase pointer.
    virtual QVariant GetValue() const;
    // Sets data type and value from the variant's kind; a failing kind leaves the node as it was.
    virtual void SetValue(const QVariant &value);
    // Takes a TJSONlist or TJSONobject as the value; a null pointer sets null.
    virtual void SetValue(std::unique_ptr<TJSONbase> container);
    virtual QByteArray GetText() const;
    // Does nothing except for objects, which give their text's bytes.
    virtual void GetTextBytes(QByteArray &bytes) const;
    // Appends the node's text.
    virtual void WriteToStream(QByteArray &stream) const;
    virtual TJSONbase *GetItem(int index) const;
    virtual void SetItem(int index, std::unique_ptr<TJSONbase> node);
    virtual TJSONbase *GetField(const QString &name) const;
    virtual void SetField(const QString &name, std::unique_ptr<TJSONbase> node);
    virtual QString GetName(int index) const;
    virtual int GetCount() const;
    virtual void Delete(int index);

protected:
    void appendScalarText(QByteArray &out) const;

private:
    friend class JsonParser;
    friend class TJSONobject;

    using Value = std::variant<std::monostate, bool, qint64, double, QString, std::unique_ptr<TJSONbase>>;

    TJSONbase *m_parent;
    JsonDataType m_dataType = JsonDataType::Null;
    Value m_value;
};

// Base of the containers: an owning list of child nodes.
class TJSONarray : public TJSONbase
{
public:
    ~TJSONarray() override;

    QVariant GetValue() const override;
    void SetValue(const QVariant &value) override;
    void SetValue(std::unique_ptr<TJSONbase> container) override;
    TJSONbase *GetItem(int index) const override;
    void SetItem(int index, std::unique_ptr<TJSONbase> node) override;
    int GetCount() const override;
    void Delete(int index) override;

protected:
    explicit TJSONarray(TJSONbase *parent);
    // A null node stands for a new null node of this container.
    std::unique_ptr<TJSONbase> orNullNode(std::unique_ptr<TJSONbase> node);

    std::vector<std::unique_ptr<TJSONbase>> m_items;
};

// A JSON array.
class TJSONlist : public TJSONarray
{
public:
    explicit TJSONlist(TJSONbase *parent = nullptr);

    JsonDataType GetDataType() const override;
    QByteArray GetText() const override;
    void WriteToStream(QByteArray &stream) const override;
    TJSONbase *GetField(const QString &name) const override;
    void SetField(const QString &name, std::unique_ptr<TJSONbase> node) override;
    QString GetName(int index) const override;
    void Delete(int index) override;

    // Appends the node, or a new null node when it is null; returns the node now held.
    TJSONbase *Add(std::unique_ptr<TJSONbase> node = nullptr);

private:
    friend class JsonParser;
};

// A JSON object: members in insertion order. A repeated name is appended again; lookups then find the
// member added last, and the text keeps both.
class TJSONobject : public TJSONarray
{
public:
    explicit TJSONobject(TJSONbase *parent = nullptr);
    ~TJSONobject() override;

    JsonDataType GetDataType() const override;
    QByteArray GetText() const override;
    void GetTextBytes(QByteArray &bytes) const override;
    void WriteToStream(QByteArray &stream) const override;
    TJSONbase *GetField(const QString &name) const override;
    void SetField(const QString &name, std::unique_ptr<TJSONbase> node) override;
    QString GetName(int index) const override;

    // Each appends a member and returns the node now held; an empty name fails.
    TJSONbase *Add(const QString &name, std::unique_ptr<TJSONbase> node = nullptr);
    TJSONbase *AddBoolean(const QString &name, bool value);
    TJSONbase *AddInteger(const QString &name, qint64 value);
    TJSONbase *AddFloat(const QString &name, double value);
    TJSONbase *AddString(const QString &name, const QString &value);

private:
    friend class JsonParser;

    TJSONbase *appendMember(const QString &name, std::unique_ptr<TJSONbase> node);
    void buildIndexIfLarge() const;
    int indexOf(const QString &name) const;
    qsizetype nameCount() const;
    QStringView nameAt(qsizetype index) const;

    // A parsed object keeps its names in one block, shared with the objects of the same document whose
    // names are the same; the first change of its names turns them into a list of its own.
    std::unique_ptr<const JsonNameBlock, JsonNameBlockRelease> m_nameBlock;
    QStringList m_names;
    // Built by the first lookup once the object has more members than a short scan handles well;
    // lookups are therefore not safe from two threads at once.
    mutable std::unique_ptr<TIntegerHash> m_index;
};

// Parses a JSON text (8-bit characters, up to the first zero byte) into a new tree: a TJSONlist or a
// TJSONobject, or null for empty or blank text. Throws TJSONError on malformed text.
std::unique_ptr<TJSONbase> ParseJSON(QByteArrayView bytes);

Q_DECLARE_METATYPE(TJSONbase *)

#!/usr/bin/env python3
"""Turns the contract description (QV4Client/server/contract/*.qvc) into C++.

Usage: generate.py [--check] [--out DIR] FILE.qvc...

The description is line-based ('#' starts a comment):

    enum NAME [unregistered]
        VALUE = NUMBER
    class NAME [unregistered]
        Property: Type                      (in wire order)
    array ArrayOfX of ItemType [unregistered]
    service IFACE [file "x.asmx" getter GetIFACE]
        Op(Param: Type, out P: Type, in-out P: Type) [-> ResultType]

Types: string, ansistring, int, long, short, double, boolean, dateTime,
base64Binary, or a contract enumeration, class or array. Blocks of the same
service in several files are one service.

The description is validated first (unknown types, duplicate names, array
items, names C++ cannot take); errors are reported as FILE:LINE: message and
nothing is written. Otherwise DIR receives:

    QVWebServices.h            enums, structs, array aliases, service proxies, getters
    QVWebServicesMessages.h    request and response message of every operation
    QVWebServicesDesc.h        descriptor declarations (generated code only)
    QVWebServices_<file>.cpp   descriptors and proxy methods of one .qvc file
    QVWebServicesRegistry.cpp  the type registry, services, proxies and getters

Files whose content would not change are left untouched, so that a change of
the description rebuilds only what it touches.
"""

import os
import re
import sys

NAMESPACE = "QVWebServices"

# name: (C++ storage type, descriptor, passed by value)
BUILTINS = {
    "string": ("QString", "qv::soap::StringType", False),
    "ansistring": ("QString", "qv::soap::AnsiStringType", False),
    "int": ("qint32", "qv::soap::IntType", True),
    "long": ("qint64", "qv::soap::LongType", True),
    "short": ("qint16", "qv::soap::ShortType", True),
    "double": ("double", "qv::soap::DoubleType", True),
    "boolean": ("bool", "qv::soap::BooleanType", True),
    "dateTime": ("QDateTime", "qv::soap::DateTimeType", False),
    "base64Binary": ("QByteArray", "qv::soap::Base64BinaryType", False),
}

CPP_KEYWORDS = set("""
alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t char16_t
char32_t class compl concept const consteval constexpr constinit const_cast continue co_await
co_return co_yield decltype default delete do double dynamic_cast else enum explicit export extern
false float for friend goto if inline int long mutable namespace new noexcept not not_eq nullptr
operator or or_eq private protected public register reinterpret_cast requires return short signed
sizeof static static_assert static_cast struct switch template this thread_local throw true try
typedef typeid typename union unsigned using virtual void volatile wchar_t while xor xor_eq
final override import module
signals slots emit foreach forever Q_SIGNALS Q_SLOTS Q_EMIT
NULL TRUE FALSE errno assert stdin stdout stderr EOF
""".split())

# Names the generated classes use themselves.
STRUCT_MEMBERS = {"soapType"}
PROXY_MEMBERS = {"rio", "service", "m_rio"}
RESULT_MEMBER = "result"


class ContractError(Exception):
    pass


class Enum:
    def __init__(self, name, registered, where):
        self.name, self.registered, self.where = name, registered, where
        self.values = []  # (name, number, where)
        self.kind = "enum"


class Class:
    def __init__(self, name, registered, where):
        self.name, self.registered, self.where = name, registered, where
        self.props = []  # (name, type, where)
        self.kind = "class"


class Array:
    def __init__(self, name, item, registered, where):
        self.name, self.item, self.registered, self.where = name, item, registered, where
        self.kind = "array"


class Op:
    def __init__(self, name, params, result, where, service):
        self.name, self.params, self.result, self.where, self.service = name, params, result, where, service
        # params: (direction, name, type) with direction "in", "out" or "in-out"


class Service:
    def __init__(self, name, where):
        self.name, self.where = name, where
        self.file = None
        self.getter = None
        self.ops = []


class Contract:
    def __init__(self):
        self.types = {}  # name -> Enum | Class | Array
        self.order = []  # types in declaration order
        self.services = {}
        self.service_order = []
        self.files = []  # (path, stem)
        self.errors = []

    def error(self, where, message):
        self.errors.append("%s:%d: %s" % (where[0], where[1], message))


IDENT = r"[A-Za-z_][A-Za-z0-9_]*"
RE_ENUM = re.compile(r"^enum\s+(%s)(\s+unregistered)?$" % IDENT)
RE_CLASS = re.compile(r"^class\s+(%s)(\s+unregistered)?$" % IDENT)
RE_ARRAY = re.compile(r"^array\s+(%s)\s+of\s+(%s)(\s+unregistered)?$" % (IDENT, IDENT))
RE_SERVICE = re.compile(r'^service\s+(%s)(?:\s+file\s+"([^"]+)"\s+getter\s+(%s))?$' % (IDENT, IDENT))
RE_VALUE = re.compile(r"^(%s)\s*=\s*(-?[0-9]+)$" % IDENT)
RE_PROP = re.compile(r"^(%s)\s*:\s*(%s)$" % (IDENT, IDENT))
RE_OP = re.compile(r"^(%s)\s*\((.*)\)\s*(?:->\s*(%s))?$" % (IDENT, IDENT))
RE_PARAM = re.compile(r"^(?:(out|in-out)\s+)?(%s)\s*:\s*(%s)$" % (IDENT, IDENT))


def strip_comment(line):
    out = []
    quoted = False
    for c in line:
        if c == '"':
            quoted = not quoted
        elif c == "#" and not quoted:
            break
        out.append(c)
    return "".join(out).rstrip()


def parse_file(contract, path):
    stem = os.path.splitext(os.path.basename(path))[0]
    if not re.match(r"^[A-Za-z0-9_]+$", stem):
        contract.error((path, 0), "the file name %r cannot name a generated file" % stem)
    contract.files.append((path, stem))
    try:
        with open(path, encoding="utf-8") as f:
            lines = f.read().split("\n")
    except (OSError, UnicodeDecodeError) as e:
        contract.error((path, 0), "cannot read the file: %s" % e)
        return
    block = None  # the type or service whose members follow
    for number, raw in enumerate(lines, 1):
        where = (path, number)
        line = strip_comment(raw)
        if not line.strip():
            continue
        if line[0] in " \t":
            member = line.strip()
            if block is None:
                contract.error(where, "an indented line outside an enum, class or service: %r" % member)
            elif isinstance(block, Enum):
                m = RE_VALUE.match(member)
                if not m:
                    contract.error(where, "expected 'VALUE = NUMBER' in enum %s, got %r" % (block.name, member))
                else:
                    block.values.append((m.group(1), int(m.group(2)), where))
            elif isinstance(block, Class):
                m = RE_PROP.match(member)
                if not m:
                    contract.error(where, "expected 'Property: Type' in class %s, got %r" % (block.name, member))
                else:
                    block.props.append((m.group(1), m.group(2), where))
            elif isinstance(block, Array):
                contract.error(where, "an array takes no indented lines")
            else:
                parse_op(contract, block, member, where)
            continue

        text = line.strip()
        block = None
        m = RE_ENUM.match(text)
        if m:
            block = add_type(contract, Enum(m.group(1), not m.group(2), where))
            continue
        m = RE_CLASS.match(text)
        if m:
            block = add_type(contract, Class(m.group(1), not m.group(2), where))
            continue
        m = RE_ARRAY.match(text)
        if m:
            add_type(contract, Array(m.group(1), m.group(2), not m.group(3), where))
            continue
        m = RE_SERVICE.match(text)
        if m:
            name = m.group(1)
            service = contract.services.get(name)
            if service is None:
                service = Service(name, where)
                contract.services[name] = service
                contract.service_order.append(service)
            if m.group(2) is not None:
                if service.file is not None:
                    contract.error(where, "service %s already has its file and getter (%s:%d)"
                                   % (name, service.file_where[0], service.file_where[1]))
                else:
                    service.file, service.getter, service.file_where = m.group(2), m.group(3), where
            block = service
            continue
        contract.error(where, "not a declaration: %r" % text)


def add_type(contract, t):
    if t.name in contract.types:
        other = contract.types[t.name]
        contract.error(t.where, "%s is declared twice (first at %s:%d)" % (t.name, other.where[0], other.where[1]))
        return t  # members are still parsed so their errors show
    contract.types[t.name] = t
    contract.order.append(t)
    return t


def parse_op(contract, service, text, where):
    m = RE_OP.match(text)
    if not m:
        contract.error(where, "expected 'Operation(Param: Type, ...) [-> Result]' in service %s, got %r"
                       % (service.name, text))
        return
    params = []
    inner = m.group(2).strip()
    if inner:
        for param in inner.split(","):
            p = RE_PARAM.match(param.strip())
            if not p:
                contract.error(where, "parameter %r of %s is not '[out |in-out ]Name: Type'"
                               % (param.strip(), m.group(1)))
                continue
            params.append((p.group(1) or "in", p.group(2), p.group(3)))
    service.ops.append(Op(m.group(1), params, m.group(3), where, service))


def check_name(contract, where, name, what):
    if name in CPP_KEYWORDS:
        contract.error(where, "%s %s is a reserved word in C++" % (what, name))
    elif name.startswith("__") or re.match(r"^_[A-Z]", name) or "__" in name:
        contract.error(where, "%s %s is a name reserved for the C++ implementation" % (what, name))


def validate(contract):
    known = set(BUILTINS) | set(contract.types)

    def check_type(where, type_name, what):
        if type_name not in known:
            contract.error(where, "unknown type %s of %s" % (type_name, what))
            return False
        return True

    service_names = set(contract.services)
    getters = {}
    generated_names = {"THTTPRIO", "CreateServiceRIO", "desc", "enumName", "enumFromName", "soapTypeOf"}
    for t in contract.order:
        check_name(contract, t.where, t.name, "type")
        if t.name in BUILTINS:
            contract.error(t.where, "%s is the name of a built-in type" % t.name)
        if t.name in service_names:
            contract.error(t.where, "%s is the name of a type and of a service" % t.name)
        if t.name in generated_names:
            contract.error(t.where, "%s is a name the generated code uses itself" % t.name)
        if isinstance(t, Enum):
            if not t.values:
                contract.error(t.where, "enum %s has no values" % t.name)
            names, numbers = {}, {}
            for vname, number, where in t.values:
                check_name(contract, where, vname, "value")
                if vname in names:
                    contract.error(where, "value %s of enum %s is declared twice" % (vname, t.name))
                names[vname] = where
                if number in numbers:
                    contract.error(where, "enum %s gives the number %d to %s and %s"
                                   % (t.name, number, numbers[number], vname))
                numbers[number] = vname
                if not -2**31 <= number < 2**31:
                    contract.error(where, "value %s of enum %s does not fit a 32-bit integer" % (vname, t.name))
        elif isinstance(t, Class):
            seen = set()
            for pname, ptype, where in t.props:
                check_name(contract, where, pname, "property")
                if pname in seen:
                    contract.error(where, "property %s of class %s is declared twice" % (pname, t.name))
                seen.add(pname)
                if pname in STRUCT_MEMBERS:
                    contract.error(where, "property %s of class %s has a name the generated code uses"
                                   % (pname, t.name))
                if pname == t.name:
                    contract.error(where, "property %s has the name of its class" % pname)
                check_type(where, ptype, "property %s of class %s" % (pname, t.name))
        else:
            if check_type(t.where, t.item, "the items of array %s" % t.name):
                item = contract.types.get(t.item)
                if isinstance(item, Array):
                    contract.error(t.where, "array %s has arrays as items, which the wire rules do not describe"
                                   % t.name)
            if not t.name.startswith("ArrayOf") or t.name[len("ArrayOf"):].lower() != t.item.lower():
                contract.error(t.where, "array %s of %s is not named ArrayOf followed by its item type"
                               % (t.name, t.item))

    for s in contract.service_order:
        check_name(contract, s.where, s.name, "service")
        if s.getter:
            check_name(contract, s.file_where, s.getter, "getter")
            if s.getter in getters:
                contract.error(s.file_where, "getter %s is also the getter of %s" % (s.getter, getters[s.getter]))
            getters[s.getter] = s.name
            if s.getter in contract.types or s.getter in service_names:
                contract.error(s.file_where, "getter %s has the name of a type or service" % s.getter)
            if not re.match(r"^[A-Za-z0-9_.\-]+$", s.file):
                contract.error(s.file_where, "service file %r of %s is not a plain file name" % (s.file, s.name))
        if not s.ops:
            contract.error(s.where, "service %s has no operations" % s.name)
        ops = {}
        for op in s.ops:
            check_name(contract, op.where, op.name, "operation")
            if op.name in ops:
                first = ops[op.name].where
                contract.error(op.where, "operation %s of %s is declared twice (first at %s:%d)"
                               % (op.name, s.name, first[0], first[1]))
            ops[op.name] = op
            if op.name in PROXY_MEMBERS or op.name == s.name:
                contract.error(op.where, "operation %s has a name the generated proxy uses" % op.name)
            seen = set()
            for direction, pname, ptype in op.params:
                check_name(contract, op.where, pname, "parameter")
                if pname in seen:
                    contract.error(op.where, "parameter %s of %s is declared twice" % (pname, op.name))
                seen.add(pname)
                if pname in STRUCT_MEMBERS or pname == RESULT_MEMBER:
                    contract.error(op.where, "parameter %s of %s has a name the generated code uses"
                                   % (pname, op.name))
                check_type(op.where, ptype, "parameter %s of %s" % (pname, op.name))
            if op.result is not None:
                check_type(op.where, op.result, "the result of %s" % op.name)
        for op in s.ops:
            for suffix in ("Request", "Response"):
                if op.name + suffix in ops:
                    contract.error(op.where, "operation %s%s collides with the message of %s"
                                   % (op.name, suffix, op.name))


# ---------------------------------------------------------------------------
# C++ emission


class Emitter:
    def __init__(self, contract):
        self.c = contract
        self.type_names = set(contract.types)

    def storage(self, type_name):
        if type_name in BUILTINS:
            return BUILTINS[type_name][0]
        t = self.c.types[type_name]
        if isinstance(t, Class):
            return "std::shared_ptr<%s>" % type_name
        return type_name

    def qualified(self, type_name, member):
        """The storage type, qualified when a member of that name would hide it."""
        s = self.storage(type_name)
        if member in self.type_names:
            return re.sub(r"\b(%s)\b" % "|".join(re.escape(n) for n in sorted(self.type_names, key=len, reverse=True)),
                          r"::%s::\1" % NAMESPACE, s)
        return s

    def by_value(self, type_name):
        if type_name in BUILTINS:
            return BUILTINS[type_name][2]
        return isinstance(self.c.types[type_name], Enum)

    def default_init(self, type_name):
        if type_name in ("int", "long", "short", "double"):
            return " = 0"
        if type_name == "boolean":
            return " = false"
        if isinstance(self.c.types.get(type_name), Enum):
            return "{}"
        return ""

    def desc_ref(self, type_name):
        if type_name in BUILTINS:
            return "&" + BUILTINS[type_name][1]
        return "&desc::type_" + type_name

    def param_decl(self, direction, name, type_name):
        s = self.qualified(type_name, name)
        if direction != "in":
            return "%s &%s" % (s, name)
        if self.by_value(type_name):
            return "%s %s" % (s, name)
        return "const %s &%s" % (s, name)

    def method_signature(self, op, qualified_class=None):
        result = self.storage(op.result) if op.result else "void"
        params = ", ".join(self.param_decl(d, n, t) for d, n, t in op.params)
        name = "%s::%s" % (qualified_class, op.name) if qualified_class else op.name
        return "%s %s(%s)" % (result, name, params)

    # -- headers --

    def main_header(self):
        c = self.c
        out = [HEADER_BANNER, "#pragma once", "",
               "// The contract of the eleven services: an enum class per enumeration (values",
               "// travel by name), a struct per data class (objects as std::shared_ptr, nil",
               "// is null; arrays as QList), a proxy class per service whose methods are its",
               "// operations (out and in-out parameters by reference), and a getter per",
               "// service with a file that makes a proxy for a base path.", "",
               '#include "server/soap/HTTPRIO.h"',
               '#include "server/soap/SoapTypes.h"', "",
               "#include <QByteArray>", "#include <QDateTime>", "#include <QList>", "#include <QString>", "",
               "#include <memory>", "",
               "namespace %s {" % NAMESPACE, "",
               "using qv::soap::CreateServiceRIO;",
               "using qv::soap::enumFromName;",
               "using qv::soap::enumName;",
               "using qv::soap::THTTPRIO;", ""]
        enums = [t for t in c.order if isinstance(t, Enum)]
        classes = [t for t in c.order if isinstance(t, Class)]
        arrays = [t for t in c.order if isinstance(t, Array)]
        out.append("// ---- Enumerations (values travel by name) ----")
        out.append("")
        for e in enums:
            out.append("enum class %s : int" % e.name)
            out.append("{")
            for vname, number, _ in e.values:
                out.append("    %s = %d," % (vname, number))
            out.append("};")
            out.append("const qv::soap::TypeDesc &soapTypeOf(%s);" % e.name)
            out.append("")
        out.append("// ---- Data classes and arrays ----")
        out.append("")
        for t in classes:
            out.append("struct %s;" % t.name)
        out.append("")
        for a in arrays:
            out.append("using %s = QList<%s>;" % (a.name, self.storage(a.item)))
        out.append("")
        for t in classes:
            out.append("struct %s" % t.name)
            out.append("{")
            for pname, ptype, _ in t.props:
                out.append("    %s %s%s;" % (self.qualified(ptype, pname), pname, self.default_init(ptype)))
            out.append("")
            out.append("    static const qv::soap::TypeDesc &soapType();")
            out.append("};")
            out.append("")
        out.append("// ---- Services ----")
        out.append("")
        for s in c.service_order:
            out.append("class %s" % s.name)
            out.append("{")
            out.append("public:")
            out.append("    explicit %s(std::shared_ptr<THTTPRIO> rio);" % s.name)
            out.append("    const std::shared_ptr<THTTPRIO> &rio() const { return m_rio; }")
            out.append("    static const qv::soap::ServiceDesc &service();")
            out.append("")
            out.append("    // The messages of each operation (QVWebServicesMessages.h).")
            for op in s.ops:
                out.append("    struct %sRequest;" % op.name)
                out.append("    struct %sResponse;" % op.name)
            out.append("")
            for op in s.ops:
                out.append("    %s;" % self.method_signature(op))
            out.append("")
            out.append("private:")
            out.append("    std::shared_ptr<THTTPRIO> m_rio;")
            out.append("};")
            out.append("")
            if s.getter:
                out.append("void %s(const QString &basePath, std::shared_ptr<THTTPRIO> rio, std::shared_ptr<%s> &service);"
                           % (s.getter, s.name))
                out.append("std::shared_ptr<%s> %s(const QString &basePath, std::shared_ptr<THTTPRIO> rio = nullptr);"
                           % (s.name, s.getter))
                out.append("")
        out.append("} // namespace %s" % NAMESPACE)
        return "\n".join(out) + "\n"

    def messages_header(self):
        out = [HEADER_BANNER, "#pragma once", "",
               "// The request and response message of every operation: what the proxies",
               "// send and read, and what a server reads and answers.", "",
               '#include "server/QVWebServices.h"', "",
               "namespace %s {" % NAMESPACE, ""]
        for s in self.c.service_order:
            for op in s.ops:
                out.append("struct %s::%sRequest" % (s.name, op.name))
                out.append("{")
                for d, n, t in op.params:
                    if d != "out":
                        out.append("    %s %s%s;" % (self.qualified(t, n), n, self.default_init(t)))
                out.append("    static const qv::soap::TypeDesc &soapType();")
                out.append("};")
                out.append("")
                out.append("struct %s::%sResponse" % (s.name, op.name))
                out.append("{")
                if op.result:
                    out.append("    %s %s%s;" % (self.qualified(op.result, RESULT_MEMBER), RESULT_MEMBER,
                                                 self.default_init(op.result)))
                for d, n, t in op.params:
                    if d != "in":
                        out.append("    %s %s%s;" % (self.qualified(t, n), n, self.default_init(t)))
                out.append("    static const qv::soap::TypeDesc &soapType();")
                out.append("};")
                out.append("")
        out.append("} // namespace %s" % NAMESPACE)
        return "\n".join(out) + "\n"

    def desc_header(self):
        out = [HEADER_BANNER, "#pragma once", "",
               "// Descriptor objects of the generated code; include QVWebServices.h instead.", "",
               '#include "server/soap/SoapTypes.h"', "",
               "namespace %s::desc {" % NAMESPACE, ""]
        for t in self.c.order:
            out.append("extern const qv::soap::TypeDesc type_%s;" % t.name)
        out.append("")
        for s in self.c.service_order:
            out.append("extern const qv::soap::ServiceDesc service_%s;" % s.name)
            for op in s.ops:
                out.append("extern const qv::soap::OperationDesc op_%s_%s;" % (s.name, op.name))
        out.append("")
        out.append("} // namespace %s::desc" % NAMESPACE)
        return "\n".join(out) + "\n"

    # -- sources --

    def file_source(self, path):
        c = self.c
        base = os.path.basename(path)
        types = [t for t in c.order if t.where[0] == path]
        ops = [op for s in c.service_order for op in s.ops if op.where[0] == path]
        out = [SOURCE_BANNER % base,
               '#include "server/QVWebServicesDesc.h"',
               '#include "server/QVWebServicesMessages.h"', "",
               "#include <cstddef>", "",
               "namespace %s {" % NAMESPACE, "",
               "namespace {", ""]
        # tables with internal linkage
        for t in types:
            if isinstance(t, Enum):
                out.append("constexpr qv::soap::EnumValueDesc values_%s[] = {" % t.name)
                for vname, number, _ in t.values:
                    out.append('    {u"%s", %d},' % (vname, number))
                out.append("};")
            elif isinstance(t, Class) and t.props:
                out.append("constexpr qv::soap::PropertyDesc props_%s[] = {" % t.name)
                for pname, ptype, _ in t.props:
                    out.append('    {u"%s", %s, offsetof(%s, %s)},' % (pname, self.desc_ref(ptype), t.name, pname))
                out.append("};")
        for op in ops:
            s = op.service
            key = "%s_%s" % (s.name, op.name)
            if op.params:
                out.append("constexpr qv::soap::ParamDesc params_%s[] = {" % key)
                for d, n, t in op.params:
                    direction = {"in": "In", "out": "Out", "in-out": "InOut"}[d]
                    out.append('    {u"%s", %s, qv::soap::ParamDirection::%s},' % (n, self.desc_ref(t), direction))
                out.append("};")
            req = [(n, t) for d, n, t in op.params if d != "out"]
            resp = ([("%sResult" % op.name, op.result, RESULT_MEMBER)] if op.result else []) + \
                   [(n, t, n) for d, n, t in op.params if d != "in"]
            if req:
                out.append("constexpr qv::soap::PropertyDesc reqprops_%s[] = {" % key)
                for n, t in req:
                    out.append('    {u"%s", %s, offsetof(%s::%sRequest, %s)},' % (n, self.desc_ref(t), s.name, op.name, n))
                out.append("};")
            if resp:
                out.append("constexpr qv::soap::PropertyDesc respprops_%s[] = {" % key)
                for n, t, member in resp:
                    out.append('    {u"%s", %s, offsetof(%s::%sResponse, %s)},' % (n, self.desc_ref(t), s.name, op.name, member))
                out.append("};")
            out.append("constinit const qv::soap::TypeDesc request_%s = qv::soap::messageType<%s::%sRequest>(u\"%s\", &desc::op_%s%s);"
                       % (key, s.name, op.name, op.name, key, (", reqprops_%s" % key) if req else ""))
            out.append("constinit const qv::soap::TypeDesc response_%s = qv::soap::messageType<%s::%sResponse>(u\"%sResponse\", &desc::op_%s%s);"
                       % (key, s.name, op.name, op.name, key, (", respprops_%s" % key) if resp else ""))
        out.append("")
        out.append("} // namespace")
        out.append("")
        # descriptors with external linkage
        for t in types:
            reg = "true" if t.registered else "false"
            if isinstance(t, Enum):
                out.append("constinit const qv::soap::TypeDesc desc::type_%s = qv::soap::enumType(u\"%s\", %s, values_%s);"
                           % (t.name, t.name, reg, t.name))
                out.append("const qv::soap::TypeDesc &soapTypeOf(%s) { return desc::type_%s; }" % (t.name, t.name))
            elif isinstance(t, Class):
                if t.props:
                    out.append("constinit const qv::soap::TypeDesc desc::type_%s = qv::soap::classType<%s>(u\"%s\", %s, props_%s);"
                               % (t.name, t.name, t.name, reg, t.name))
                else:
                    out.append("constinit const qv::soap::TypeDesc desc::type_%s = qv::soap::classType<%s>(u\"%s\", %s);"
                               % (t.name, t.name, t.name, reg))
                out.append("const qv::soap::TypeDesc &%s::soapType() { return desc::type_%s; }" % (t.name, t.name))
            else:
                out.append("constinit const qv::soap::TypeDesc desc::type_%s = qv::soap::arrayType<%s>(u\"%s\", %s, %s);"
                           % (t.name, self.storage(t.item), t.name, reg, self.desc_ref(t.item)))
        if types:
            out.append("")
        for op in ops:
            s = op.service
            key = "%s_%s" % (s.name, op.name)
            out.append("constinit const qv::soap::OperationDesc desc::op_%s{" % key)
            out.append('    .name = u"%s",' % op.name)
            out.append('    .soapAction = u"QVWebServices/%s",' % op.name)
            out.append('    .responseName = u"%sResponse",' % op.name)
            out.append('    .resultName = u"%sResult",' % op.name)
            if op.params:
                out.append("    .params = params_%s," % key)
                out.append("    .paramCount = %d," % len(op.params))
            if op.result:
                out.append("    .result = %s," % self.desc_ref(op.result))
            out.append("    .request = &request_%s," % key)
            out.append("    .response = &response_%s," % key)
            out.append("    .service = &desc::service_%s," % s.name)
            out.append("};")
            out.append("const qv::soap::TypeDesc &%s::%sRequest::soapType() { return request_%s; }" % (s.name, op.name, key))
            out.append("const qv::soap::TypeDesc &%s::%sResponse::soapType() { return response_%s; }" % (s.name, op.name, key))
            out.append("")
        # proxy methods
        for op in ops:
            s = op.service
            key = "%s_%s" % (s.name, op.name)
            out.append(self.method_signature(op, s.name))
            out.append("{")
            req = [n for d, n, t in op.params if d != "out"]
            if req:
                out.append("    %sRequest request{%s};" % (op.name, ", ".join(req)))
            else:
                out.append("    %sRequest request;" % op.name)
            out.append("    %sResponse response;" % op.name)
            for d, n, t in op.params:
                if d == "in-out":
                    out.append("    response.%s = %s; // kept when the answer leaves it out" % (n, n))
            out.append("    m_rio->invoke(desc::op_%s, &request, &response);" % key)
            for d, n, t in op.params:
                if d != "in":
                    out.append("    %s = std::move(response.%s);" % (n, n))
            if op.result:
                out.append("    return std::move(response.%s);" % RESULT_MEMBER)
            out.append("}")
            out.append("")
        out.append("} // namespace %s" % NAMESPACE)
        return "\n".join(out) + "\n"

    def registry_source(self):
        c = self.c
        out = [SOURCE_BANNER % "the whole contract",
               '#include "server/QVWebServicesDesc.h"',
               '#include "server/QVWebServices.h"', "",
               "namespace %s {" % NAMESPACE, "",
               "namespace {", ""]
        for s in c.service_order:
            out.append("constexpr const qv::soap::OperationDesc *operations_%s[] = {" % s.name)
            for op in s.ops:
                out.append("    &desc::op_%s_%s," % (s.name, op.name))
            out.append("};")
        out.append("")
        out.append("} // namespace")
        out.append("")
        for s in c.service_order:
            out.append("constinit const qv::soap::ServiceDesc desc::service_%s{" % s.name)
            out.append('    .name = u"%s",' % s.name)
            out.append('    .file = u"%s",' % (s.file or ""))
            out.append('    .getter = u"%s",' % (s.getter or ""))
            out.append("    .operations = operations_%s," % s.name)
            out.append("    .operationCount = %d," % len(s.ops))
            out.append("};")
            out.append("")
        for s in c.service_order:
            out.append("%s::%s(std::shared_ptr<THTTPRIO> rio)" % (s.name, s.name))
            out.append("    : m_rio(rio ? std::move(rio) : std::make_shared<THTTPRIO>())")
            out.append("{")
            out.append("}")
            out.append("")
            out.append("const qv::soap::ServiceDesc &%s::service()" % s.name)
            out.append("{")
            out.append("    return desc::service_%s;" % s.name)
            out.append("}")
            out.append("")
            if s.getter:
                out.append("void %s(const QString &basePath, std::shared_ptr<THTTPRIO> rio, std::shared_ptr<%s> &service)"
                           % (s.getter, s.name))
                out.append("{")
                out.append('    service = std::make_shared<%s>(CreateServiceRIO(basePath, QStringLiteral("%s"), std::move(rio)));'
                           % (s.name, s.file))
                out.append("}")
                out.append("")
                out.append("std::shared_ptr<%s> %s(const QString &basePath, std::shared_ptr<THTTPRIO> rio)"
                           % (s.name, s.getter))
                out.append("{")
                out.append("    std::shared_ptr<%s> service;" % s.name)
                out.append("    %s(basePath, std::move(rio), service);" % s.getter)
                out.append("    return service;")
                out.append("}")
                out.append("")
        out.append("} // namespace %s" % NAMESPACE)
        out.append("")
        out.append("namespace qv::soap {")
        out.append("")
        out.append("namespace {")
        out.append("")
        out.append("constexpr const TypeDesc *contractTypeTable[] = {")
        for t in sorted(c.order, key=lambda t: t.name.encode("utf-16-be")):
            out.append("    &%s::desc::type_%s," % (NAMESPACE, t.name))
        out.append("};")
        out.append("")
        out.append("constexpr const ServiceDesc *contractServiceTable[] = {")
        for s in c.service_order:
            out.append("    &%s::desc::service_%s," % (NAMESPACE, s.name))
        out.append("};")
        out.append("")
        out.append("} // namespace")
        out.append("")
        out.append("std::span<const TypeDesc *const> contractTypes()")
        out.append("{")
        out.append("    return contractTypeTable;")
        out.append("}")
        out.append("")
        out.append("std::span<const ServiceDesc *const> contractServices()")
        out.append("{")
        out.append("    return contractServiceTable;")
        out.append("}")
        out.append("")
        out.append("} // namespace qv::soap")
        return "\n".join(out) + "\n"


HEADER_BANNER = ("// Generated by tools/qvcontract/generate.py from the contract description in\n"
                 "// QV4Client/server/contract; do not edit.")
SOURCE_BANNER = ("// Generated by tools/qvcontract/generate.py from %s; do not edit.\n")


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, path)


def load(paths):
    contract = Contract()
    for path in paths:
        parse_file(contract, path)
    if not contract.errors:
        validate(contract)
    return contract


def summary(contract):
    c = contract
    return "%d classes, %d enumerations, %d arrays, %d services, %d operations" % (
        sum(isinstance(t, Class) for t in c.order),
        sum(isinstance(t, Enum) for t in c.order),
        sum(isinstance(t, Array) for t in c.order),
        len(c.service_order),
        sum(len(s.ops) for s in c.service_order))


def main(argv):
    check_only = False
    out_dir = None
    paths = []
    i = 0
    while i < len(argv):
        a = argv[i]
        if a == "--check":
            check_only = True
        elif a == "--out":
            i += 1
            if i >= len(argv):
                print("generate.py: --out needs a folder", file=sys.stderr)
                return 2
            out_dir = argv[i]
        elif a.startswith("-"):
            print("generate.py: unknown option %s" % a, file=sys.stderr)
            return 2
        else:
            paths.append(a)
        i += 1
    if not paths:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    if not check_only and not out_dir:
        print("generate.py: --out DIR is needed to generate", file=sys.stderr)
        return 2

    contract = load(paths)
    if contract.errors:
        for e in contract.errors:
            print(e, file=sys.stderr)
        print("generate.py: %d error(s) in the contract description; nothing generated" % len(contract.errors),
              file=sys.stderr)
        return 1
    print("qvcontract: " + summary(contract))
    if check_only:
        return 0

    os.makedirs(out_dir, exist_ok=True)
    e = Emitter(contract)
    write_if_changed(os.path.join(out_dir, "QVWebServices.h"), e.main_header())
    write_if_changed(os.path.join(out_dir, "QVWebServicesMessages.h"), e.messages_header())
    write_if_changed(os.path.join(out_dir, "QVWebServicesDesc.h"), e.desc_header())
    for path, stem in contract.files:
        write_if_changed(os.path.join(out_dir, "QVWebServices_%s.cpp" % stem), e.file_source(path))
    write_if_changed(os.path.join(out_dir, "QVWebServicesRegistry.cpp"), e.registry_source())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

#pragma once

#include "server/QVWebServices.h"

#include <QList>
#include <QString>

#include <functional>

// One distinct variable token of a template, with its delimiters, spelled as at its first occurrence.
struct TImpVar
{
    QString Token;
};

// One link of a template, in document order.
struct TImpEvent
{
    QString Target;      // HTML: the href value; text content: the whole match
    QString AnchorText;  // shown as "Parsed Anchor"
    QString MatchText;   // the whole matched text
    qint32 EventID = -1; // the action the link already names in its action token; -1 when none
    QString TextBefore;  // the content between the previous link (or the start) and this target
};

// What the variable and action steps of the template wizard share with the wizard and the creative
// window. The wizard fills it and hands it to both pages; the pages read and write through the
// pointers, so the wizard's and the creative window's fields stay the one copy of the state.
struct TemplateStepContext
{
    // The creative window's import state.
    QString *TemplateHTML = nullptr;
    QString *ProcessedHTML = nullptr;
    QList<TImpVar> *TemplateVariables = nullptr;
    QList<TImpEvent> *TemplateEvents = nullptr;

    // The wizard's values from step 1: the delimiters (VarOpen/VarClose taken at step 1,
    // VarOpenW/VarCloseW stored after the upload), and the content type position (0 HTML, 1 text).
    const QString *VarOpen = nullptr;
    const QString *VarClose = nullptr;
    const QString *VarOpenW = nullptr;
    const QString *VarCloseW = nullptr;
    const int *ContentType = nullptr;
    // The step-1 page's "Variable Begin" and "Variable End" texts as they stand now.
    std::function<QString()> variableBegin;
    std::function<QString()> variableEnd;

    // The wizard's current step, and its Next button (an empty step lets the wizard go on by itself).
    std::function<int()> step;
    std::function<void()> nextStep;

    // The session lists the steps offer; the session's own unless a caller points elsewhere.
    const QVWebServices::ArrayOfQVVariable *BuilderVariables = nullptr;
    const QVWebServices::ArrayOfQVVariable *SharedVariables = nullptr;
    const QVWebServices::ArrayOfQVEvent *CreativeEvents = nullptr;
    const QVWebServices::ArrayOfQVEvent *SharedEvents = nullptr;

    // Read with defaults: an unset value reads as empty (delimiters "{" and "}", HTML, step 0).
    QString varOpen() const;
    QString varClose() const;
    QString varOpenW() const;
    QString varCloseW() const;
    int contentType() const { return ContentType ? *ContentType : 0; }
    QString beginText() const;
    QString endText() const;
    int currentStep() const { return step ? step() : 0; }
    const QVWebServices::ArrayOfQVVariable &builderVariables() const;
    const QVWebServices::ArrayOfQVVariable &sharedVariables() const;
    const QVWebServices::ArrayOfQVEvent &creativeEvents() const;
    const QVWebServices::ArrayOfQVEvent &sharedEvents() const;
};

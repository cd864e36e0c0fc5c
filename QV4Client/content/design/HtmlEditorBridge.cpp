#include "content/design/HtmlEditorBridge.h"

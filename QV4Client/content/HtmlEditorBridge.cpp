#include "content/HtmlEditorBridge.h"

#pragma once

// The wizard's generated form, for tests that drive its controls.
#include "ui_frmImporter.h"

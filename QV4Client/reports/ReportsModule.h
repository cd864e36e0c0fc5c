#pragma once

// Registers the reporting windows (quick totals, message tracking, delivery performance) and the report
// viewer's hooks.
void registerReportsModules();

#pragma once

// Registers the administration windows (users and permissions, clients, VMTAs, billing).
void registerAdminModules();

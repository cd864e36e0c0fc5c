#pragma once

// Registers the deployment manager (module type 19) and the deployment picker the drop folder window
// opens.
void registerDeploymentsModule();

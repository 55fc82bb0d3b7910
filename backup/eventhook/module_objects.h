// The handler's module-level objects: made when the module loads, in their order, and
// released in the reverse order. hookClnUp releases them already, at the engine's
// stop, while the libraries whose objects they hold (the message bundles) are still
// loaded: at process exit those may be finalised before this module is.
//
// Neither raises. Release takes each singleton's class lock; call it when no other
// thread of the handler runs.
#pragma once

void makeModuleObjects();
void releaseModuleObjects();

#pragma once

// Test support for the stand-in DirectComposition: serving it to the program in this process.

namespace harness::dcomp {

// Loads the stand-in under the system's module name, so that the program's "dcomp.dll" is the
// stand-in; false when that could not be done (the system's own was loaded first, say). Call it
// before anything in the process asks for DirectComposition.
[[nodiscard]] bool serveDirectComposition();

// The stand-in's devices, targets and visuals not yet released; -1 when it is not loaded.
[[nodiscard]] long liveCompositionObjects();

}  // namespace harness::dcomp

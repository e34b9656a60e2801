#pragma once

namespace twinfold {

// Makes the program's pictures available under ":/JPG", ":/PNG" and ":/GIF". The resources
// live in a static library, so they are registered by this call rather than by a static
// initialiser the linker could drop. Calling it again does nothing.
void RegisterPictureResources();

}  // namespace twinfold

#pragma once

// How assistive technology sees a picture control: a button with a name and a press where the
// control acts when clicked, a plain picture otherwise.

namespace twinfold {

// Registers the description with Qt's accessibility; later calls do nothing.
void InstallPictureButtonAccessible();

}  // namespace twinfold

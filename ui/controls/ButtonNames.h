#pragma once

#include <QString>
#include <QStringView>

// What a picture button says, for screen readers and tooltips: the caption drawn on its
// picture, or what it does where the picture is a glyph.

namespace twinfold {

// The name of the button whose pictures are "<pictureName>1" and "<pictureName>2" (or
// "<pictureName>Disabled"); the picture name itself for one the table does not know.
[[nodiscard]] QString ButtonNameOfPicture(QStringView pictureName);

}  // namespace twinfold

#include "art/PictureResources.h"

#include <QtCore/qglobal.h>

// Q_INIT_RESOURCE declares the generated function at the scope it is used in, which must be
// the global namespace.
static void InitTwinfoldPictures() { Q_INIT_RESOURCE(twinfold_pictures); }

namespace twinfold {

void RegisterPictureResources() {
    static const bool registered = (InitTwinfoldPictures(), true);
    (void)registered;
}

}  // namespace twinfold

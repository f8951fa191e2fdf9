#include "platform/Services.h"

namespace ma {

// Qt draws with FreeType and fontconfig here already.
void chooseFontEngine() {}

}  // namespace ma

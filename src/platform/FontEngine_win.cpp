/*
 * Has Qt's Windows platform draw text with FreeType, unless QT_QPA_PLATFORM holds a value.
 */
#include <QtGlobal>

#include "platform/Services.h"

namespace ma {

void chooseFontEngine() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "windows:fontengine=freetype");
    }
}

}  // namespace ma

#include "app/HeadlessPort.h"

#include "shared/Log.h"

namespace ma {

void printLine(std::FILE* errors, const QString& text) {
    std::fprintf(errors, "%s\n", text.toLocal8Bit().constData());
    std::fflush(errors);
}

void HeadlessPort::writeLog(const QString& text) {
    lastLine = text;
    if (errors_ != nullptr) {
        printLine(errors_, text);
    }
    ma::writeLog(fs_, globals_, text);
}

}  // namespace ma

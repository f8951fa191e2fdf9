/*
 * Records each headless log line in the shared operation log and, when an error output was given,
 * also prints it there with its priority.
 */
#include "app/HeadlessPort.h"

#include "shared/Log.h"

namespace ma {

void printLine(std::FILE* errors, const QString& text, Priority priority) {
    // An Error line "x" prints as "<3>x", the prefix the journal reads for the priority; flushing
    // sends it out at once.
    std::fprintf(errors, "<%d>%s\n", int(priority), text.toLocal8Bit().constData());
    std::fflush(errors);
}

void HeadlessPort::writeLog(const QString& text, Priority priority) {
    lastLine = text;
    if (errors_ != nullptr) {
        printLine(errors_, text, priority);
    }
    ma::writeLog(fs_, globals_, text);
}

}  // namespace ma

// Packing on the compression threads, whatever the container.
#pragma once

#include <vector>

#include "archive_writer.h"
#include "inputs.h"
#include "progress.h"

namespace rar {

// Writes the members through `writer` (plain or encrypted, the same way for both): members that shrink are
// deflated in pieces on all compression threads and handed to the writer in order, the others stored.
// Complains and returns false on failure.
bool writeArchive(ArchiveWriter& writer, const std::vector<Input>& inputs, Progress& progress);

}  // namespace rar

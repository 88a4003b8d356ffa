#include "formats/ply_auto_reader.h"

#include "formats/format_guard.h"
#include "formats/ply_compressed_reader.h"
#include "formats/ply_header.h"
#include "formats/ply_reader.h"

namespace tes
{

ReadResult PlyAutoReader::read(const uint8_t* data, size_t size, const ReadOptions& options) const
{
    // the layout test gathers the header's elements, so it can run out of memory before either reader starts
    return guardFormatCall<ReadResult>(kPlyReadFailure,
                                       [&]
                                       {
                                           if (isCompressedPlyHeader(data, size))
                                               return PlyCompressedReader().read(data, size, options);
                                           return PlyReader().read(data, size, options);
                                       });
}

} // namespace tes

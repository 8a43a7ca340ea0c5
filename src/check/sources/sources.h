// Inside the engine: what open_file and open_stdin put around the system's own byte source.
#pragma once

#include <cstddef>
#include <memory>
#include <span>

#include "check.h"

namespace check::detail {

// The source a check reads: the raw bytes, or the text a compressed input holds when the
// options allow it and its first bytes say so. A compressed regular file (whose reads always
// finish) is decompressed ahead on a thread.
std::unique_ptr<ByteSource> prepare(std::unique_ptr<ByteSource> raw, const OpenOptions& options,
                                    bool regular_file);

// Reads ahead of the caller on a thread of its own, into slots buffers of the size the
// caller's first read asks for. Only for sources whose reads finish: the destructor waits for
// the read under way.
std::unique_ptr<ByteSource> prefetching(std::unique_ptr<ByteSource> inner, std::size_t slots = 3);

// With ORDANO_PREFETCH=on, plain files from this size on are read ahead too.
inline constexpr std::uint64_t kPrefetchFrom = std::uint64_t{8} << 20;

enum class Compression { None, Gzip, Zstd, Xz, Bzip2 };

// The compression an input's first bytes announce (its magic number; ten bytes decide).
Compression sniff(std::span<const std::byte> head);
const char* name(Compression format);  // nullptr for None
// The compression of an input that ends inside its signature, when the bytes there can only be
// the start of one: gzip's, zstd's and xz's (bzip2's "BZh" is text). None otherwise.
Compression cut_in_signature(std::span<const std::byte> whole);

// Which inflater reads gzip: the fastest this build has, or zlib, the portable one.
enum class GzipBackend { Fastest, Zlib };

// The text a compressed source holds. position() counts the compressed bytes read.
std::unique_ptr<ByteSource> decompressing(std::unique_ptr<ByteSource> raw, Compression format,
                                          GzipBackend gzip = GzipBackend::Fastest,
                                          std::size_t buffer_size = std::size_t{1} << 20);

}  // namespace check::detail

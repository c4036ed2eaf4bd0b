// bench_copy_floor: the copying of tavrel's data model alone, as a yardstick for tavrel.exe
// under Wine (bench/wine/run.sh).
//
//   bench_copy_floor BODY_BYTES [BATCH_BYTES]
//
// The client gathers a body in batches of BATCH_BYTES (Wine's WinHTTP reports 8192 bytes per
// availability, the default): for each it zeroes a chunk array, and joins the body so far and
// the chunk into a new array. This does the same copies and the same zeroing into two arrays
// allocated once and reused, so no page is faulted in twice and no block is allocated or freed
// on the way; what is left is the copying itself, the first touch of each page and the process's
// start. It prints the body's length and a checksum of it (so that no copy can be left out).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

int main(int argc, char **argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: bench_copy_floor BODY_BYTES [BATCH_BYTES]\n");
        return 2;
    }
    const size_t bodyBytes = std::strtoull(argv[1], nullptr, 10);
    const size_t batchBytes = argc == 3 ? std::strtoull(argv[2], nullptr, 10) : 8192;
    if (batchBytes == 0) {
        return 2;
    }
    char *arrays[2] = {new (std::nothrow) char[bodyBytes + 1],
                       new (std::nothrow) char[bodyBytes + 1]};
    char *chunk = new (std::nothrow) char[batchBytes + 1];
    // What the platform copies into each chunk.
    char *batch = new (std::nothrow) char[batchBytes];
    if (arrays[0] == nullptr || arrays[1] == nullptr || chunk == nullptr || batch == nullptr) {
        std::fprintf(stderr, "bench_copy_floor: out of memory\n");
        return 1;
    }
    for (size_t i = 0; i < batchBytes; ++i) {
        batch[i] = static_cast<char>('a' + i % 26);
    }
    size_t gathered = 0;
    int current = 0;
    while (gathered < bodyBytes) {
        const size_t length = bodyBytes - gathered < batchBytes ? bodyBytes - gathered : batchBytes;
        // The read: a zeroed chunk that the platform fills.
        std::memset(chunk, 0, length + 1);
        std::memcpy(chunk, batch, length);
        batch[gathered / batchBytes % batchBytes] ^= 1;
        // The join: the body so far and the chunk into the other array.
        char *joined = arrays[1 - current];
        std::memcpy(joined, arrays[current], gathered);
        std::memcpy(joined + gathered, chunk, length);
        joined[gathered + length] = '\0';
        gathered += length;
        current = 1 - current;
    }
    unsigned long long checksum = 0;
    for (size_t i = 0; i < gathered; i += 64) {
        checksum = checksum * 31 + static_cast<unsigned char>(arrays[current][i]);
    }
    std::printf("%zu %llu\n", gathered, checksum);
    delete[] batch;
    delete[] chunk;
    delete[] arrays[1];
    delete[] arrays[0];
    return 0;
}

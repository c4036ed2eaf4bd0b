// Random HTTP responses for the randomized-peer test, each with what a correct HTTP reading of
// the bytes actually sent must yield.
//
// A case starts from a well-formed response (a random status, random extra headers, and a body
// framed by Content-Length, by the chunked coding, or by the close), optionally mutates it
// (truncation, a reset, a flipped byte), and is delivered in random pieces with random pauses
// of 0-2 ms. The verdict says what the client may report:
//   Body     - the response as sent is complete and well formed: kind 0 with exactly this body;
//   Failure  - it is incomplete or broken: kind 1 with a message of one of the three templates;
//   Lenient  - a flipped byte in the head or in the chunk framing, where readings may honestly
//              differ: kind 1 with a template message, or kind 0 with a body that a reading
//              could produce (the original body, a prefix of it, or a run of the sent bytes).
// Everything is derived from one 64-bit case seed, so a case is reproduced from its seed alone.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "e2e/outcome_text.h"
#include "server/scripted_server.h"

namespace tavrel::test {

enum class Framing { Length, Chunked, CloseDelimited };
enum class Mutation { None, Truncate, Reset, FlipBody, FlipFraming };
enum class Verdict { Body, Failure, Lenient };

struct MutatedResponse {
    uint64_t seed = 0;
    Framing framing = Framing::Length;
    Mutation mutation = Mutation::None;
    Verdict verdict = Verdict::Body;
    std::string originalBody;
    std::string expectedBody;  // for Verdict::Body
    std::string wire;          // the bytes the peer sends, in order
    size_t mutationOffset = 0;
    Reply reply;

    std::string describe() const {
        static const char *framings[] = {"length", "chunked", "close-delimited"};
        static const char *mutations[] = {"none", "truncate", "reset", "flip-body", "flip-framing"};
        static const char *verdicts[] = {"body", "failure", "lenient"};
        return std::string("framing ") + framings[static_cast<int>(framing)] + ", mutation " +
               mutations[static_cast<int>(mutation)] + " at " + std::to_string(mutationOffset) +
               ", verdict " + verdicts[static_cast<int>(verdict)] + ", body " +
               std::to_string(originalBody.size()) + " bytes, wire " + std::to_string(wire.size()) +
               " bytes: \"" + printable(wire, 300) + "\"";
    }

    // Empty when the client's report agrees with the verdict; otherwise why not.
    std::string judge(int kind, const std::string &message, const std::string &body) const {
        if (kind == 1) {
            if (!isTemplateMessage(message))
                return "kind 1 with a message of no template: \"" + printable(message) + "\"";
            if (verdict == Verdict::Body)
                return "failed on a complete, well-formed response: " + message;
            return "";
        }
        if (kind != 0)
            return "kind " + std::to_string(kind);
        if (!message.empty())
            return "kind 0 with a message: " + message;
        switch (verdict) {
            case Verdict::Body:
                if (body == expectedBody)
                    return "";
                return "body differs: got " + std::to_string(body.size()) + " bytes \"" +
                       printable(body, 200) + "\", want " + std::to_string(expectedBody.size()) +
                       " bytes";
            case Verdict::Failure:
                return "success (" + std::to_string(body.size()) +
                       " bytes) on a broken or incomplete response";
            case Verdict::Lenient:
                if (body == originalBody || originalBody.compare(0, body.size(), body) == 0 ||
                    wire.find(body) != std::string::npos) {
                    return "";
                }
                return "body matches no reading of the sent bytes: \"" + printable(body, 200) +
                       "\"";
        }
        return "unknown verdict";
    }
};

namespace detail {

inline std::string randomText(std::mt19937_64 &random, size_t length, bool anyByte) {
    static const char alphabet[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,;:-_<>/=\n";
    std::string text(length, '\0');
    for (char &c : text) {
        c = anyByte ? static_cast<char>(random() & 0xff)
                    : alphabet[random() % (sizeof alphabet - 1)];
    }
    return text;
}

inline size_t pick(std::mt19937_64 &random, size_t low, size_t high) {  // inclusive
    return low + static_cast<size_t>(random() % (high - low + 1));
}

}  // namespace detail

inline MutatedResponse makeMutatedResponse(uint64_t seed) {
    using detail::pick;
    std::mt19937_64 random(seed);
    MutatedResponse r;
    r.seed = seed;

    // The body: mostly short, sometimes past the 64 KiB batching threshold.
    size_t lengthClass = pick(random, 0, 99);
    size_t length = lengthClass < 40   ? pick(random, 0, 64)
                    : lengthClass < 80 ? pick(random, 65, 4096)
                    : lengthClass < 95 ? pick(random, 4097, 70000)
                                       : pick(random, 70001, 300000);
    r.originalBody = detail::randomText(random, length, random() % 2 == 0);
    r.framing = static_cast<Framing>(pick(random, 0, 2));

    static const int statuses[] = {200, 200, 200, 201, 203, 404, 410, 500};
    // HTTP/1.0 now and then, but never with the chunked coding, which 1.0 does not have.
    bool http10 = random() % 4 == 0 && r.framing != Framing::Chunked;
    std::string head = "HTTP/1." + std::string(http10 ? "0" : "1") + " " +
                       std::to_string(statuses[pick(random, 0, 7)]) +
                       (random() % 2 ? " OK\r\n" : " Some Reason\r\n");
    std::vector<std::string> lines = {"Connection: close\r\n"};
    if (r.framing == Framing::Length) {
        lines.push_back(std::string(random() % 2 ? "Content-Length" : "content-length") + ": " +
                        std::to_string(length) + "\r\n");
    } else if (r.framing == Framing::Chunked) {
        lines.push_back(std::string(random() % 2 ? "Transfer-Encoding" : "transfer-encoding") +
                        ": chunked\r\n");
    }
    for (size_t i = pick(random, 0, 4); i > 0; --i) {
        lines.push_back("X-Fuzz-" + std::to_string(i) + ": " +
                        detail::randomText(random, pick(random, 1, 40), false) + "\r\n");
    }
    // Extra headers never carry CR or LF: strip the newline from the alphabet's picks.
    for (std::string &line : lines) {
        for (size_t i = 0; i + 2 < line.size(); ++i) {
            if (line[i] == '\n')
                line[i] = '_';
        }
    }
    std::shuffle(lines.begin(), lines.end(), random);
    for (const std::string &line : lines)
        head += line;
    head += "\r\n";

    // The body on the wire, and which wire offsets carry body bytes (for FlipBody).
    std::string wire = head;
    std::vector<size_t> bodyOffsets;
    size_t lastChunkEnd = 0;  // chunked: the offset just past the last chunk "0\r\n"
    if (r.framing == Framing::Chunked) {
        size_t done = 0;
        while (done < length) {
            size_t chunk =
                std::min(length - done, pick(random, 1, random() % 4 == 0 ? 70000 : 300));
            char size[32];
            std::snprintf(size, sizeof size, random() % 2 ? "%zx" : "%zX", chunk);
            wire += size;
            if (random() % 8 == 0)
                wire += ";ext=1";
            wire += "\r\n";
            for (size_t i = 0; i < chunk; ++i)
                bodyOffsets.push_back(wire.size() + i);
            wire += r.originalBody.substr(done, chunk) + "\r\n";
            done += chunk;
        }
        wire += "0\r\n";
        lastChunkEnd = wire.size();
        if (random() % 4 == 0)
            wire += "X-Trailer: end\r\n";
        wire += "\r\n";
    } else {
        for (size_t i = 0; i < length; ++i)
            bodyOffsets.push_back(wire.size() + i);
        wire += r.originalBody;
    }
    const size_t headEnd = head.size();

    size_t mutationClass = pick(random, 0, 99);
    r.mutation = mutationClass < 40   ? Mutation::None
                 : mutationClass < 58 ? Mutation::Truncate
                 : mutationClass < 70 ? Mutation::Reset
                 : mutationClass < 85 ? Mutation::FlipBody
                                      : Mutation::FlipFraming;
    if (r.mutation == Mutation::FlipBody && bodyOffsets.empty())
        r.mutation = Mutation::FlipFraming;

    r.verdict = Verdict::Body;
    r.expectedBody = r.originalBody;
    bool endWithReset = false;
    switch (r.mutation) {
        case Mutation::None:
            break;
        case Mutation::Truncate:
            r.mutationOffset = pick(random, 0, wire.size() - 1);
            wire.resize(r.mutationOffset);
            if (r.framing == Framing::CloseDelimited && r.mutationOffset >= headEnd) {
                // The close is how this body ends: whatever came is the whole body.
                r.expectedBody = r.originalBody.substr(0, r.mutationOffset - headEnd);
            } else if (r.framing == Framing::Chunked && r.mutationOffset >= lastChunkEnd) {
                // Every data byte and the last chunk arrived; only the end of the trailer
                // section is missing. Taking the body as complete is a tolerable reading.
                r.verdict = Verdict::Lenient;
            } else {
                r.verdict = Verdict::Failure;
            }
            break;
        case Mutation::Reset:
            r.mutationOffset = pick(random, 0, wire.size() - 1);
            wire.resize(r.mutationOffset);
            endWithReset = true;
            r.verdict = Verdict::Failure;
            break;
        case Mutation::FlipBody: {
            r.mutationOffset = bodyOffsets[pick(random, 0, bodyOffsets.size() - 1)];
            wire[r.mutationOffset] =
                static_cast<char>(wire[r.mutationOffset] ^ pick(random, 1, 255));
            // Rebuild the expected body from the (mutated) body bytes.
            r.expectedBody.clear();
            for (size_t offset : bodyOffsets)
                r.expectedBody += wire[offset];
            break;
        }
        case Mutation::FlipFraming: {
            // A byte of the head, or of the chunk framing around the data.
            std::vector<size_t> framingOffsets;
            size_t next = 0;
            for (size_t offset = 0; offset < wire.size(); ++offset) {
                if (next < bodyOffsets.size() && bodyOffsets[next] == offset) {
                    ++next;
                    continue;
                }
                framingOffsets.push_back(offset);
            }
            r.mutationOffset = framingOffsets[pick(random, 0, framingOffsets.size() - 1)];
            wire[r.mutationOffset] =
                static_cast<char>(wire[r.mutationOffset] ^ pick(random, 1, 255));
            r.verdict = Verdict::Lenient;
            break;
        }
    }
    r.wire = wire;

    // Delivery: random pieces, some separated by pauses of 0-2 ms.
    size_t pieces = pick(random, 1, 8);
    std::vector<size_t> cuts;
    for (size_t i = 1; i < pieces && !wire.empty(); ++i)
        cuts.push_back(pick(random, 0, wire.size()));
    cuts.push_back(wire.size());
    std::sort(cuts.begin(), cuts.end());
    size_t sent = 0;
    for (size_t cut : cuts) {
        if (cut > sent)
            r.reply.send(wire.substr(sent, cut - sent));
        sent = std::max(sent, cut);
        if (random() % 2)
            r.reply.pause(std::chrono::milliseconds(pick(random, 0, 2)));
    }
    if (endWithReset) {
        r.reply.reset();
    } else {
        r.reply.close();
    }
    return r;
}

}  // namespace tavrel::test

// The transcript's call sequences. Each prints its lines to standard output, one per
// notification or call result, each starting with the sequence's name and ": ". What
// legitimately varies between implementations (ports, handle values, threads, how a body is
// split into DATA_AVAILABLE batches, the width of WCHAR) is left out or normalised; lines
// starting with "#" are notes for a reader and are not compared.
#pragma once

#include <string>

namespace tavrel::transcript {

// Prints one line: "<sequence>: <text>".
void printLine(const std::string &sequence, const std::string &text);
// Prints a note: "# <sequence>: <text>".
void printNote(const std::string &sequence, const std::string &text);

// Exchanges with the transcript server, reached as the default proxy (http_proxy).
void runProxiedExchanges();
// One exchange with a loopback port that refuses connections, without a proxy.
void runRefusedExchange(unsigned port);
// Call-order rules on a session and a request that never reach the network.
void runCallRules();
// WinHttpCrackUrl on a table of URLs.
void runCrackUrl();
// MultiByteToWideChar on a table of inputs in UTF-8 and the single- and multi-byte code pages,
// then on bad arguments.
void runCodePages();
// MultiByteToWideChar over every byte, every byte pair and seeded random texts of each numbered
// code page that the stand-in accepts.
void runCodePageTables();
// Events: auto and manual reset, time-outs, bad handles.
void runEvents();

}  // namespace tavrel::transcript

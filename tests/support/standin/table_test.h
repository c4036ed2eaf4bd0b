// The base of the stand-in's table tests: each row of a table is a case whose field `name`
// names it wherever GoogleTest prints the row; and a test of the stand-in against the scripted
// server runs with no proxy from the environment, so that it reaches the server on loopback
// directly, whatever proxy the caller's shell names.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <utility>

#include "process/scoped_environment.h"

namespace tavrel::test {

// No proxy variables while the test runs; environment_ restores them when it ends, and a test
// may set one of its own through it.
class WithoutProxies {
  protected:
    WithoutProxies() { environment_.withoutProxies(); }
    ScopedEnvironment environment_;
};

// A table test against the scripted server: rows of type Row, proxies cleared.
template <typename Row>
class StandinTableTest : public ::testing::TestWithParam<Row>, protected WithoutProxies {};

namespace {

// Shows a row by its name. The rows of a test file live in its unnamed namespace, which this
// one is, so GoogleTest finds this for every row type of the file that has a printable `name`
// (and prints the row with it, unless the row has a PrintTo of its own).
template <typename Row,
          typename = decltype(std::declval<std::ostream &>() << std::declval<const Row &>().name)>
std::ostream &operator<<(std::ostream &os, const Row &row) {
    return os << row.name;
}

}  // namespace

}  // namespace tavrel::test

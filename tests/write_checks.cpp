// A write transaction that its caller leaves without commit and without an error answers as if
// stored while nothing is: in the tests, it fails the test that ran it.
#include <gtest/gtest.h>

#include "db/transaction.hpp"

namespace {

void fail_on_unfinished_write(std::string_view what) { ADD_FAILURE() << what; }

[[maybe_unused]] const bool unfinished_writes_fail_tests = [] {
  zel::db::Transaction::on_unfinished_write(&fail_on_unfinished_write);
  return true;
}();

}  // namespace

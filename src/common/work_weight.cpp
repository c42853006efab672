/*
 * Keeps the weight per thread; scopes nest, each putting back on exit the weight it found on
 * entry.
 */
#include "common/work_weight.hpp"

namespace zel {
namespace {

thread_local Weight thread_work_weight = Weight::Light;

}  // namespace

Weight current_weight() { return thread_work_weight; }

WeightScope::WeightScope(Weight weight) : outer_(thread_work_weight) { thread_work_weight = weight; }

WeightScope::~WeightScope() { thread_work_weight = outer_; }

}  // namespace zel

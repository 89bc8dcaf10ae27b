#ifndef KAIMAGE_TESTS_BRIDGE_FAKES_FAKEREFUSAL_H
#define KAIMAGE_TESTS_BRIDGE_FAKES_FAKEREFUSAL_H

#include "KaRefusal.h"

namespace fakes {

// What the fake KaWhyTooLarge answers.
int& TooLargeReason();

}  // namespace fakes

#endif  // KAIMAGE_TESTS_BRIDGE_FAKES_FAKEREFUSAL_H

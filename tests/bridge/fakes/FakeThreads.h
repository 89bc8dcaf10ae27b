// Stand-in for the image library's thread count in bridge unit tests.
#ifndef KAIMAGE_TESTS_BRIDGE_FAKES_FAKETHREADS_H
#define KAIMAGE_TESTS_BRIDGE_FAKES_FAKETHREADS_H

namespace fakes {

struct FakeThreads {
    int setResult = 0;   // what KaSetImageThreadCount returns
    int count = 1;       // what KaGetImageThreadCount returns
    int lastSet = -100;  // the argument of the last set
    int setCalls = 0;
};

FakeThreads& Threads();

}  // namespace fakes

#endif  // KAIMAGE_TESTS_BRIDGE_FAKES_FAKETHREADS_H

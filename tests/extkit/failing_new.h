// The test program's allocation operators: malloc and free underneath, and the
// nothrow forms (the only ones the kit uses) can be told to fail.
#ifndef TESTS_EXTKIT_FAILING_NEW_H_
#define TESTS_EXTKIT_FAILING_NEW_H_

// While alive, the n-th nothrow allocation from now on (1 = the next one)
// returns null; all others succeed.
class FailNthAllocation {
 public:
  explicit FailNthAllocation(int n);
  ~FailNthAllocation();
  bool Failed() const;  // whether the failure happened
};

#endif  // TESTS_EXTKIT_FAILING_NEW_H_

// A module built for AVX2 throughout, as a stray compiler flag would build ours: the check
// that no AVX instruction stands outside the functions chosen at run time must refuse it.

extern "C" __attribute__((visibility("default"))) double probeSum(const double* values, int count) {
  double sum = 0.0;
  for (int i = 0; i < count; ++i) sum += values[i] * 2.0;
  return sum;
}

# The SFZ reader on small SFZ texts beside WAV and FLAC files the tests write with libsndfile.
if(TARGET quintarello_sfz)
  quintarello_add_test(import_sfz_tests
    SOURCES sfz_reader_test.cpp sfz_values_test.cpp
    LIBS quintarello_sfz PkgConfig::SNDFILE)
endif()

// The object of a library that only donates its precompiled header.
namespace {
[[maybe_unused]] const int c_Donor = 0;
}

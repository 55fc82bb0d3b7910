// Fixture library beside fixture_loader only: found by a load made from that module.
#define FIXTURE_API extern "C" __attribute__((visibility("default")))

FIXTURE_API int fixture_neighbour_answer() { return 7; }

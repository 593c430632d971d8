// A real shared library that is no gauge module: it exports one routine and neither record.
extern "C" __attribute__((visibility("default"))) int not_a_gauge_routine() { return 42; }

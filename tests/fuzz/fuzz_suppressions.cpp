// Leaks that are the libraries' own, reported by every fuzz target that
// reaches them, and only those: linked into each target.
// - MuPDF 1.21 drops the entries it built so far when a damaged outline makes
//   fz_load_outline throw (our wrapper gets no outline to free).
// - fontconfig keeps allocations of its own configuration that nothing frees
//   before exit once a text needs an installed face (our font set is kept on
//   purpose and stays reachable).
extern "C" const char* __lsan_default_suppressions() {
  return "leak:fz_load_outline_from_iterator\n"
         "leak:load_outline_sub\n"
         "leak:libfontconfig.so\n"
         "leak:libvorbisfile.so\n"
         "leak:libvorbis.so\n";
}

// The launcher executable of a program. It is linked with the program's image (the shared
// object that the add-on folders hold too), which defines and exports main, so running the
// launcher runs the program's own main with the image loaded as the process's program. This
// file only gives the executable something to be built from; see cmake/Program.cmake.

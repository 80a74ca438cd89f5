#ifndef STROV_TESTS_PROCESS_BUILT_LIBRARIES_H
#define STROV_TESTS_PROCESS_BUILT_LIBRARIES_H

/* The libraries of this build tree, as the target compiling this defines
   them (STROVN_LIBRARY, the file's path); null for a version not built. */

namespace strovhost {

inline const char *libraryPath(int version)
{
    switch (version) {
#ifdef STROV3_LIBRARY
        case 3:
            return STROV3_LIBRARY;
#endif
#ifdef STROV2_LIBRARY
        case 2:
            return STROV2_LIBRARY;
#endif
#ifdef STROV1_LIBRARY
        case 1:
            return STROV1_LIBRARY;
#endif
        default:
            return nullptr;
    }
}

} // namespace strovhost

#endif

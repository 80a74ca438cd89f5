#ifndef STROV_COMMON_EXPORT_H
#define STROV_COMMON_EXPORT_H

/* Marks a function a library may export. Whether it does is decided by the
   library's version script; everything else is hidden. */
#define STROV_EXPORT __attribute__((visibility("default")))

#endif

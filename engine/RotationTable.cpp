#include "engine/RotationTable.h"

// The bytes the build worked out, carried in read-only data as they are.
__asm__(".section .rodata\n"
        ".balign 64\n"
        ".globl qx_rotation_bytes\n"
        ".hidden qx_rotation_bytes\n"
        ".type qx_rotation_bytes, @object\n"
        "qx_rotation_bytes:\n"
        ".incbin \"" QX_ROTATION_TABLE "\"\n"
        ".size qx_rotation_bytes, .-qx_rotation_bytes\n"
        ".previous\n");

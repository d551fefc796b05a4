/* Billboards: a textured unit quad placed in the scene and drawn with one
 * program shared by all billboards, with its own rotation or turned toward
 * the camera or the screen. The particle emitter draws each particle as a
 * billboard; the wallpaper shows its loading picture with one. A NULL
 * texture means the default (white) texture. Drawing sets no blending and
 * no depth state: the caller does. GL thread only. */
#ifndef QELV_BILLBOARD_H
#define QELV_BILLBOARD_H

#include "QelvCamera.h"
#include "QelvDefs.h"
#include "QelvTexture.h"

QELV_BEGIN_DECLS

/* Modes of facing. */
#define QELV_BILLBOARD_OWN_ROTATION 0
#define QELV_BILLBOARD_SCREEN 1    /* faces the screen */
#define QELV_BILLBOARD_SCREEN_UP 2 /* faces the screen about the up axis */
#define QELV_BILLBOARD_CAMERA 3    /* turned toward the camera */
#define QELV_BILLBOARD_CAMERA_Y 4  /* turned toward the camera about Y */

/* Fifteen words; the caller may write the fields directly. */
typedef struct QelvBillboard {
    QelvTexture* texture; /* NULL: the default texture */
    float width;          /* the texture's size in pixels */
    float height;
    float reserved1; /* 1.0, not read by the drawing */
    float scaleX;
    float scaleY;
    float reserved2;   /* 1.0, not read by the drawing */
    float rotation[3]; /* about X, Y, Z in degrees */
    float position[3];
    int32_t mode;  /* QELV_BILLBOARD_* */
    float opacity; /* 0 to 1 */
} QelvBillboard;

/* A billboard of texture facing the screen at the origin, or NULL when no
 * memory is left. The first live billboard builds the shared program. */
QELV_API QelvBillboard* QelvBillboard_Create(QelvTexture* texture);
/* The texture and its size; nothing for a NULL billboard. */
QELV_API void QelvBillboard_SetTexture(QelvBillboard* billboard, QelvTexture* texture);
/* Draws with the camera's view and projection; culling is enabled after. */
QELV_API void QelvBillboard_Draw(QelvBillboard* billboard, QelvCamera* camera);
/* Frees the billboard; the last one deletes the shared program. */
QELV_API void QelvBillboard_Release(QelvBillboard* billboard);

/* ---- internal ---- */

/* The shared program's name (0 while no billboard lives) and the number of
 * live billboards. */
QELV_INTERNAL uint32_t QelvBillboard_Program(void);
QELV_INTERNAL int32_t QelvBillboard_LiveCount(void);

QELV_END_DECLS

QELV_TARGET_SIZE(QelvBillboard, 60);

#endif

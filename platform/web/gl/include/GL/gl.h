// The page's GL: the fixed functions that the viewer and its sphere call,
// and no others, drawn over WebGL by platform/web/gl/. The names are GL's;
// each stands for the page's own function (terre_gl...), so that they never
// meet the WebGL functions of the same names that emscripten provides.
//
// This folder comes first on the page's include path, so that the viewer's
// <GL/gl.h>, and the one that emscripten's <GL/glut.h> includes, is this one.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef unsigned int GLenum;
typedef unsigned char GLboolean;
typedef unsigned int GLbitfield;
typedef void GLvoid;
typedef signed char GLbyte;
typedef short GLshort;
typedef int GLint;
typedef int GLsizei;
typedef unsigned char GLubyte;
typedef unsigned short GLushort;
typedef unsigned int GLuint;
typedef float GLfloat;
typedef float GLclampf;
typedef double GLdouble;
typedef double GLclampd;

#define GLAPI extern
#define GLAPIENTRY
#define APIENTRY
#define GLAPIENTRYP *

#define GL_FALSE 0
#define GL_TRUE 1

// glGetError
#define GL_NO_ERROR 0
#define GL_INVALID_ENUM 0x0500
#define GL_INVALID_VALUE 0x0501
#define GL_INVALID_OPERATION 0x0502
#define GL_STACK_OVERFLOW 0x0503
#define GL_STACK_UNDERFLOW 0x0504
#define GL_OUT_OF_MEMORY 0x0505

// glBegin
#define GL_TRIANGLE_STRIP 0x0005
#define GL_QUAD_STRIP 0x0008

// glClear
#define GL_DEPTH_BUFFER_BIT 0x00000100
#define GL_COLOR_BUFFER_BIT 0x00004000

// glEnable, glDisable
#define GL_LIGHTING 0x0B50
#define GL_DEPTH_TEST 0x0B71
#define GL_TEXTURE_2D 0x0DE1
#define GL_LIGHT0 0x4000

// glLightfv, glMaterialfv, glPolygonMode
#define GL_FRONT 0x0404
#define GL_DIFFUSE 0x1201
#define GL_POSITION 0x1203
#define GL_LINE 0x1B01
#define GL_FILL 0x1B02

// glMatrixMode
#define GL_MODELVIEW 0x1700
#define GL_PROJECTION 0x1701

// The texture
#define GL_UNPACK_ALIGNMENT 0x0CF5
#define GL_UNSIGNED_BYTE 0x1401
#define GL_RGB 0x1907
#define GL_NEAREST 0x2600
#define GL_TEXTURE_MAG_FILTER 0x2800
#define GL_TEXTURE_MIN_FILTER 0x2801
#define GL_TEXTURE_WRAP_S 0x2802
#define GL_TEXTURE_WRAP_T 0x2803
#define GL_REPEAT 0x2901

#define glBegin terre_glBegin
#define glEnd terre_glEnd
#define glVertex3f terre_glVertex3f
#define glNormal3f terre_glNormal3f
#define glTexCoord2f terre_glTexCoord2f
#define glMatrixMode terre_glMatrixMode
#define glLoadIdentity terre_glLoadIdentity
#define glPushMatrix terre_glPushMatrix
#define glPopMatrix terre_glPopMatrix
#define glRotatef terre_glRotatef
#define glOrtho terre_glOrtho
#define glEnable terre_glEnable
#define glDisable terre_glDisable
#define glLightfv terre_glLightfv
#define glMaterialfv terre_glMaterialfv
#define glPolygonMode terre_glPolygonMode
#define glLineWidth terre_glLineWidth
#define glPixelStorei terre_glPixelStorei
#define glTexImage2D terre_glTexImage2D
#define glTexParameterf terre_glTexParameterf
#define glClear terre_glClear
#define glViewport terre_glViewport
#define glFlush terre_glFlush
#define glGetError terre_glGetError

void glBegin(GLenum mode);
void glEnd(void);
void glVertex3f(GLfloat x, GLfloat y, GLfloat z);
void glNormal3f(GLfloat x, GLfloat y, GLfloat z);
void glTexCoord2f(GLfloat s, GLfloat t);
void glMatrixMode(GLenum mode);
void glLoadIdentity(void);
void glPushMatrix(void);
void glPopMatrix(void);
void glRotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z);
void glOrtho(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble zNear, GLdouble zFar);
void glEnable(GLenum cap);
void glDisable(GLenum cap);
void glLightfv(GLenum light, GLenum pname, const GLfloat *params);
void glMaterialfv(GLenum face, GLenum pname, const GLfloat *params);
void glPolygonMode(GLenum face, GLenum mode);
void glLineWidth(GLfloat width);
void glPixelStorei(GLenum pname, GLint param);
void glTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height, GLint border,
                  GLenum format, GLenum type, const GLvoid *pixels);
void glTexParameterf(GLenum target, GLenum pname, GLfloat param);
void glClear(GLbitfield mask);
void glViewport(GLint x, GLint y, GLsizei width, GLsizei height);
void glFlush(void);
GLenum glGetError(void);

#ifdef __cplusplus
}
#endif

# On Windows, a freeglut built as a static library (libglut.a, as
# scripts/build-windows makes it) needs two things that FindGLUT's imported
# target does not carry: FREEGLUT_STATIC, without which its header declares
# every function as imported from a DLL, and the system libraries that it
# calls (OpenGL, GDI for the pixel format and buffer swaps, the multimedia
# timer). An import library (*.dll.a, *.lib) needs neither.
if(GLUT_glut_LIBRARY MATCHES "\\.a$" AND NOT GLUT_glut_LIBRARY MATCHES "\\.dll\\.a$")
  set_property(TARGET GLUT::GLUT APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS FREEGLUT_STATIC)
  set_property(TARGET GLUT::GLUT APPEND PROPERTY INTERFACE_LINK_LIBRARIES OpenGL::GL gdi32 winmm)
endif()

# The system's OpenGL and GLUT, for the platforms that draw through them
# (all but the page, which has a GL of its own): found from the platform's
# folder, and made visible to the whole build, whose libraries and tests
# link them.
set(OpenGL_GL_PREFERENCE GLVND)
find_package(OpenGL REQUIRED)
find_package(GLUT REQUIRED)
foreach(target OpenGL::GL OpenGL::OpenGL OpenGL::GLX OpenGL::EGL OpenGL::GLU GLUT::GLUT GLUT::Xi GLUT::Xmu GLUT::Cocoa)
  if(TARGET ${target})
    set_property(TARGET ${target} PROPERTY IMPORTED_GLOBAL TRUE)
  endif()
endforeach()

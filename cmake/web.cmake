# The viewer as a web page, built with emscripten (scripts/build-web): the
# same program against emscripten's GLUT and the page's own GL, OpenGL's
# fixed functions that the viewer calls drawn over WebGL (platform/web/gl/),
# joined to the page by platform/web/ (web_page.cpp and web_page.js, the
# page's own files beside them).
#
#   terre.html, terre.js, terre.wasm   the page that reads Terre-02048.png
#                                      from beside it when it starts
#   terre_single.html                  the same page in one file: the
#                                      program and the image inside it

set(web_dir ${CMAKE_CURRENT_SOURCE_DIR}/platform/web)
# The page names the version (what --version prints) even where the program
# cannot start, without WebGL. The folder's page also links its icons, which
# scripts/build-web copies beside it with the manifest and the service worker
# (platform/web/; platform/web/install.js links the manifest where it can be
# read); the single file, which has no folder, none.
set(TERRE_WEB_INSTALL_HEAD [=[<link rel="icon" type="image/png" sizes="192x192" href="terre-192.png">
<link rel="apple-touch-icon" href="terre-touch-180.png">
<meta name="theme-color" content="#202020">]=])
configure_file(${web_dir}/shell.html.in ${CMAKE_CURRENT_BINARY_DIR}/web/shell.html @ONLY)
set(TERRE_WEB_INSTALL_HEAD "")
configure_file(${web_dir}/shell.html.in ${CMAKE_CURRENT_BINARY_DIR}/web/shell_single.html @ONLY)
set(web_shell ${CMAKE_CURRENT_BINARY_DIR}/web/shell.html)
set(web_single_shell ${CMAKE_CURRENT_BINARY_DIR}/web/shell_single.html)
set(web_library ${web_dir}/web_page.js)
set(web_options
  # The image's samples are decoded as ints: more than the first 16 MB.
  -sALLOW_MEMORY_GROWTH=1
  -sENVIRONMENT=web
  # emcc's minifier of the page fails on the shell at -O2 and above.
  -sMINIFY_HTML=0
  "--js-library=${web_library}"
  "--pre-js=${web_dir}/page.js")
set(web_image ${CMAKE_CURRENT_SOURCE_DIR}/assets/Terre-02048.png)
# The page's own fetches of its program and image, with their progress: the
# single file has both inside it.
set(web_fetches "--pre-js=${web_dir}/fetch_code.js" "--pre-js=${web_dir}/fetch_image.js")
set(web_fetch_inputs ${web_dir}/fetch_code.js ${web_dir}/fetch_image.js)
set(web_inputs ${web_library} ${web_dir}/page.js)

function(terre_web_page target)
  set_target_properties(${target} PROPERTIES SUFFIX ".html")
endfunction()

# The folder's page: it fetches its program and image, and registers the
# service worker that keeps its files for offline use.
terre_web_page(terre)
target_link_options(terre PRIVATE ${web_options} "--shell-file=${web_shell}" ${web_fetches}
  "--pre-js=${web_dir}/install.js")
set_target_properties(terre PROPERTIES
  LINK_DEPENDS "${web_inputs};${web_shell};${web_fetch_inputs};${web_dir}/install.js")

add_executable(terre_single app/main.cpp)
terre_web_page(terre_single)
target_link_libraries(terre_single PRIVATE
  terre_core terre_command_line terre_platform terre_display_scale)
target_link_options(terre_single PRIVATE ${web_options} "--shell-file=${web_single_shell}" -sSINGLE_FILE=1
  "SHELL:--embed-file ${web_image}@Terre-02048.png")
set_target_properties(terre_single PROPERTIES LINK_DEPENDS "${web_inputs};${web_single_shell};${web_image}")

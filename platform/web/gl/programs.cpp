// The page's shaders and their programs: GL's lighting per vertex, shared by
// all three; the filled faces (the back faces under outlined front faces
// grown past the silhouette); the outlines as bands of their own; and the
// outlines from the polygons' own vertices, whose fragment shader keeps
// what lies near the polygons' edges (OES_standard_derivatives). Each is
// compiled and linked once on a context; which program WebGL draws with is
// told only when it changes.
#include "webgl.h"

#include <cstdio>

namespace pagegl {

namespace {

// GL's lighting, per vertex; shared by every program.
const char LIGHTING[] = R"(
uniform mat4 u_mvp;
uniform mat4 u_modelview;
uniform mat3 u_normalMatrix;
uniform vec4 u_light;
uniform vec4 u_sceneColour;
uniform vec3 u_diffuse;
uniform vec2 u_switches;  // lighting, light 0
varying vec4 v_colour;
varying vec2 v_texCoord;

vec4 lit(vec3 position, vec3 normal) {
  if (u_switches.x < 0.5) return vec4(1.0);
  vec4 colour = u_sceneColour;
  if (u_switches.y > 0.5) {
    vec3 toLight = u_light.xyz;
    if (u_light.w != 0.0) toLight = normalize(u_light.xyz - (u_modelview * vec4(position, 1.0)).xyz);
    colour.rgb += max(dot(u_normalMatrix * normal, toLight), 0.0) * u_diffuse;
  }
  return clamp(colour, 0.0, 1.0);
}
)";

// With u_grow above 0 (the back faces under outlined front faces), each
// vertex is moved u_grow pixels outward along its normal in the window, as
// far as the normal lies across the view: the back faces then reach past a
// silhouette by the outer half of the outline along it, which no polygon of
// its own covers, in the colour of the silhouette's vertices. The distance
// is GL's wide line's, across the window's y for a silhouette that runs more
// along x, along x otherwise.
const char FILL_VERTEX[] = R"(
attribute vec3 a_position;
attribute vec3 a_normal;
attribute vec2 a_texCoord;
uniform float u_grow;
uniform vec2 u_viewportSize;
void main() {
  v_colour = lit(a_position, a_normal);
  v_texCoord = a_texCoord;
  vec4 position = u_mvp * vec4(a_position, 1.0);
  if (u_grow > 0.0) {
    vec3 n = u_normalMatrix * a_normal;
    float across = length(n.xy), whole = length(n);
    if (across > 0.0)
      position.xy += n.xy * (max(abs(n.x), abs(n.y)) / (across * whole) * u_grow * 2.0 / u_viewportSize) * position.w;
  }
  gl_Position = position;
}
)";

// The front faces outlined from their own vertices: a_corner says where
// the vertex sits in its polygon, for the fragment shader to find the
// polygon's edges. A quad strip's vertex k has (k / 2 mod 2, k mod 2, 0) and
// w 0: across each quad both go from 0 to 1, and its four edges are where
// one of them is 0 or 1 (the diagonal of its triangles is no edge). A
// triangle strip's vertex k has the corner k mod 3 of (1, 0, 0), (0, 1, 0),
// (0, 0, 1) and w 1: each triangle has all three, and its edges are where
// one is 0.
const char OUTLINE_VERTEX[] = R"(
attribute vec3 a_position;
attribute vec3 a_normal;
attribute vec2 a_texCoord;
attribute vec4 a_corner;
varying vec4 v_corner;
void main() {
  v_colour = lit(a_position, a_normal);
  v_texCoord = a_texCoord;
  v_corner = a_corner;
  gl_Position = u_mvp * vec4(a_position, 1.0);
}
)";

// One end of one edge, on one side of it: the edge is drawn as a band
// `u_lineWidth` pixels across, two triangles between its two ends' two
// sides. That is GL's wide line: the edge widened along the window's y for
// an edge that runs more along x, along x otherwise. Each edge is there
// once, with the vector areas of the one or two polygons it bounds; the
// band collapses to a point where none of them faces the viewer. Packed to
// 44 bytes a corner: the normal, the edge's direction and the areas as
// shorts, the texture coordinate as a short within the batch's range.
const char EDGE_VERTEX[] = R"(
attribute vec3 a_position;
attribute vec3 a_normal;    // in steps of u_normalStep
attribute vec2 a_texCoord;  // in steps of u_texStep from u_texFirst
attribute vec4 a_along;     // the way to the edge's other end (any length); w the side, -1 or 1
attribute vec3 a_area;      // the polygons' vector areas (any length)
attribute vec3 a_otherArea;
uniform vec3 u_faceAxis;
uniform vec2 u_viewportSize;
uniform float u_lineWidth;
uniform float u_normalStep;
uniform vec2 u_texFirst;
uniform vec2 u_texStep;
void main() {
  v_colour = lit(a_position, a_normal * u_normalStep);
  v_texCoord = u_texFirst + a_texCoord * u_texStep;
  vec4 here = u_mvp * vec4(a_position, 1.0);
  vec2 along = (u_mvp * vec4(a_along.xyz, 0.0)).xy * u_viewportSize;
  if (max(dot(u_faceAxis, a_area), dot(u_faceAxis, a_otherArea)) <= 0.0 || (along.x == 0.0 && along.y == 0.0)) {
    gl_Position = vec4(0.0, 0.0, 0.0, 1.0);
    return;
  }
  // Half the width, in normalised device coordinates.
  vec2 across = abs(along.x) >= abs(along.y) ? vec2(0.0, u_lineWidth / u_viewportSize.y)
                                             : vec2(u_lineWidth / u_viewportSize.x, 0.0);
  here.xy += a_along.w * across * here.w;
  gl_Position = here;
}
)";

// What every fragment shader shares: GL_MODULATE, the lit colour times the
// texel, and GL_REPEAT in the shader for an image whose sides are not powers
// of two, which WebGL 1 repeats not.
const char FRAGMENT_COMMON[] = R"(
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif
uniform sampler2D u_texture;
uniform vec2 u_texturing;  // textured, repeated here
varying vec4 v_colour;
varying vec2 v_texCoord;
vec4 textured() {
  vec4 colour = v_colour;
  if (u_texturing.x > 0.5) {
    vec2 st = u_texturing.y > 0.5 ? fract(v_texCoord) : v_texCoord;
    colour.rgb *= texture2D(u_texture, st).rgb;
  }
  return colour;
}
)";

const char FRAGMENT[] = R"(
void main() {
  gl_FragColor = textured();
}
)";

// The outlines' fragments: those within half the line width of one of the
// polygon's edges, as GL's wide lines measure it (across the window's y for
// an edge that runs more along x, along x otherwise: the value over the
// larger of its two derivatives). Each polygon draws the inner half of its
// edges, so that an edge between two front faces gets its whole width.
const char DERIVATIVES[] = "#extension GL_OES_standard_derivatives : enable\n";
const char OUTLINE_FRAGMENT[] = R"(
uniform float u_halfWidth;
varying vec4 v_corner;
void main() {
  vec3 c = v_corner.xyz;
  vec3 gradient = max(max(abs(dFdx(c)), abs(dFdy(c))), vec3(1e-12));
  vec3 fromLow = c / gradient, fromHigh = (1.0 - c) / gradient;
  float quad = min(min(fromLow.x, fromHigh.x), min(fromLow.y, fromHigh.y));
  float triangle = min(fromLow.x, min(fromLow.y, fromLow.z));
  if ((v_corner.w > 0.5 ? triangle : quad) >= u_halfWidth) discard;
  gl_FragColor = textured();
}
)";

void complain(const char *what, const char *detail)
{
    std::fprintf(stderr, "terre: the page cannot draw: %s%s%s\n", what, detail ? ": " : "", detail ? detail : "");
}

// A shader from its parts: `first` (an #extension line, which must come
// before anything else, or nothing), what the programs share, and its own.
// Its log, when it does not compile, goes to `log`.
GLuint compile(GLenum kind, const char *first, const char *shared, const char *body, char (&log)[1024])
{
    const GLuint shader = glCreateShader(kind);
    const char *parts[3] = {first, shared, body};
    glShaderSource(shader, 3, parts, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok)
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    return shader;
}

// Links `p` from its vertex shader's body and its fragment shader's, binding
// the attributes to 0, 1, ... in order; false, with the logs in `log`, when
// it does not link.
bool link(Program &p, const char *vertexBody, const char *const *attributes, int attributeCount,
          const char *fragmentBody, const char *fragmentFirst, char (&log)[1024])
{
    log[0] = 0;
    const GLuint vertex = compile(GL_VERTEX_SHADER, "", LIGHTING, vertexBody, log);
    const GLuint fragment = compile(GL_FRAGMENT_SHADER, fragmentFirst, FRAGMENT_COMMON, fragmentBody, log);
    p.id = glCreateProgram();
    glAttachShader(p.id, vertex);
    glAttachShader(p.id, fragment);
    for (int i = 0; i < attributeCount; ++i)
        glBindAttribLocation(p.id, static_cast<GLuint>(i), attributes[i]);
    glLinkProgram(p.id);
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint ok = 0;
    glGetProgramiv(p.id, GL_LINK_STATUS, &ok);
    if (!ok) {
        if (!log[0])
            glGetProgramInfoLog(p.id, sizeof log, nullptr, log);
        glDeleteProgram(p.id);
        p = Program();
        return false;
    }
    p.mvp = glGetUniformLocation(p.id, "u_mvp");
    p.modelview = glGetUniformLocation(p.id, "u_modelview");
    p.normalMatrix = glGetUniformLocation(p.id, "u_normalMatrix");
    p.light = glGetUniformLocation(p.id, "u_light");
    p.sceneColour = glGetUniformLocation(p.id, "u_sceneColour");
    p.diffuse = glGetUniformLocation(p.id, "u_diffuse");
    p.switches = glGetUniformLocation(p.id, "u_switches");
    p.texturing = glGetUniformLocation(p.id, "u_texturing");
    p.faceAxis = glGetUniformLocation(p.id, "u_faceAxis");
    p.viewportSize = glGetUniformLocation(p.id, "u_viewportSize");
    p.lineWidth = glGetUniformLocation(p.id, "u_lineWidth");
    p.normalStep = glGetUniformLocation(p.id, "u_normalStep");
    p.texFirst = glGetUniformLocation(p.id, "u_texFirst");
    p.texStep = glGetUniformLocation(p.id, "u_texStep");
    p.halfWidth = glGetUniformLocation(p.id, "u_halfWidth");
    p.grow = glGetUniformLocation(p.id, "u_grow");
    tellProgram(p.id);
    glUniform1i(glGetUniformLocation(p.id, "u_texture"), 0);
    return true;
}

}  // namespace

Programs makePrograms()
{
    Programs made;
    char log[1024];
    static const char *const fillAttributes[] = {"a_position", "a_normal", "a_texCoord"};
    static const char *const edgeAttributes[] = {"a_position", "a_normal", "a_texCoord",
                                                 "a_along", "a_area", "a_otherArea"};
    made.usable = link(made.fill, FILL_VERTEX, fillAttributes, 3, FRAGMENT, "", log) &&
                  link(made.edge, EDGE_VERTEX, edgeAttributes, 6, FRAGMENT, "", log);
    if (!made.usable) {
        complain("the shaders do not link", log);
        return made;
    }
    if (enableExtension("OES_standard_derivatives")) {
        static const char *const outlineAttributes[] = {"a_position", "a_normal", "a_texCoord", "a_corner"};
        made.fromPolygons = link(made.outline, OUTLINE_VERTEX, outlineAttributes, 4, OUTLINE_FRAGMENT, DERIVATIVES, log);
        // The bands draw every outline all the same.
        if (!made.fromPolygons)
            std::fprintf(stderr, "terre: the page draws its outlines as bands: their shaders from the polygons "
                                 "do not link: %s\n", log);
    }
    return made;
}

void use(const Program &p, const DrawState &s)
{
    tellProgram(p.id);
    glUniformMatrix4fv(p.mvp, 1, GL_FALSE, s.mvp);
    if (s.lighting && s.light0) {
        glUniformMatrix4fv(p.modelview, 1, GL_FALSE, s.modelview);
        glUniformMatrix3fv(p.normalMatrix, 1, GL_FALSE, s.normalMatrix);
        glUniform4fv(p.light, 1, s.light);
        glUniform3fv(p.diffuse, 1, s.diffuse);
    }
    glUniform4fv(p.sceneColour, 1, s.sceneColour);
    glUniform2f(p.switches, s.lighting ? 1.0f : 0.0f, s.light0 ? 1.0f : 0.0f);
    glUniform2f(p.texturing, s.textured ? 1.0f : 0.0f, started().repeatHere ? 1.0f : 0.0f);
}

}  // namespace pagegl

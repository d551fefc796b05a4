// Compiling and linking of the engine's GLSL programs, and the built-in
// program object.
#include "QelvShader.h"

#include <cstring>

#include "QelvGLCheck.h"
#include "QelvLog.h"
#include "QelvMemory.h"
#include "QelvResFile.h"
#include "QelvRuntimeContext.h"

namespace {

const char kModule[] = "qelv/src/QelvShader.cpp";

// The buffer in which define lines and a source are joined; shared by
// every caller on the GL thread.
char g_sourceBuffer[QELV_SHADER_SOURCE_BUFFER];

// The shader objects of the most recent QelvShaderProgram_Create.
GLuint g_programVertexShader = 0;
GLuint g_programFragmentShader = 0;

// Kind 1: textured, modulated by the vertex colour.
const char kKind1Vertex[] =
    "attribute highp vec3 inVertex;\n"
    "attribute highp vec3 inNormal;\n"
    "attribute highp vec4 inColor;\n"
    "attribute mediump vec2 inTexCoord;\n"
    "uniform highp mat4 MVPMatrix;\n"
    "varying mediump vec2 TexCoord;\n"
    "varying mediump vec4 Colors;\n"
    "void main()\n"
    "{\n"
    "    gl_Position = MVPMatrix * vec4(inVertex, 1.0);\n"
    "    TexCoord = inTexCoord;\n"
    "    Colors = inColor;\n"
    "}\n";

// Fragment stages declare a default float precision, which GLSL ES 1.00
// requires of them and conforming drivers enforce.
const char kKind1Fragment[] =
    "precision mediump float;\n"
    "uniform sampler2D sTexture;\n"
    "varying mediump vec2 TexCoord;\n"
    "varying mediump vec4 Colors;\n"
    "void main()\n"
    "{\n"
    "    gl_FragColor = texture2D(sTexture, TexCoord) * Colors;\n"
    "}\n";

const char* const kKind1Attributes[] = {"inVertex", "inNormal", "inColor", "inTexCoord"};

// Kind 2: textured with one directional light.
const char kKind2Vertex[] =
    "attribute highp vec3 inVertex;\n"
    "attribute highp vec3 inNormal;\n"
    "attribute mediump vec2 inTexCoord;\n"
    "uniform highp mat4 MVPMatrix;\n"
    "uniform mediump vec3 LightDirection;\n"
    "varying mediump vec2 TexCoord;\n"
    "varying lowp float LightIntensity;\n"
    "void main()\n"
    "{\n"
    "    gl_Position = MVPMatrix * vec4(inVertex, 1.0);\n"
    "    TexCoord = inTexCoord;\n"
    "    LightIntensity = dot(inNormal, -LightDirection);\n"
    "}\n";

const char kKind2Fragment[] =
    "precision mediump float;\n"
    "uniform sampler2D sTexture;\n"
    "uniform lowp vec3 LightColor;\n"
    "uniform lowp float GlobalAlpha;\n"
    "varying mediump vec2 TexCoord;\n"
    "varying lowp float LightIntensity;\n"
    "void main()\n"
    "{\n"
    "    gl_FragColor = texture2D(sTexture, TexCoord) * vec4(LightColor * LightIntensity, GlobalAlpha);\n"
    "}\n";

const char* const kKind2Attributes[] = {"inVertex", "inNormal", "inTexCoord"};

// Appends text at *used; false when it (and the final NUL) would not fit.
bool append(size_t* used, const char* text) {
    size_t n = std::strlen(text);
    if (n >= sizeof(g_sourceBuffer) - *used) return false;
    std::memcpy(g_sourceBuffer + *used, text, n);
    *used += n;
    g_sourceBuffer[*used] = '\0';
    return true;
}

}  // namespace

extern "C" {

int QelvShader_Create(GLuint* shader, const char* source, GLenum type) {
    if (!shader || !source) return -1;
    *shader = glCreateShader(type);
    glShaderSource(*shader, 1, &source, nullptr);
    QELV_GL_CHECK(kModule);
    glCompileShader(*shader);
    QELV_GL_CHECK(kModule);
    GLint compiled = GL_FALSE;
    glGetShaderiv(*shader, GL_COMPILE_STATUS, &compiled);
    QELV_GL_CHECK(kModule);
    return compiled == GL_TRUE ? 0 : -1;
}

int QelvShader_CreateFromMemEx(GLuint* shader, const char* source, GLenum type, const char* const* defines,
                               int defineCount) {
    if (!shader || !source) return -1;
    size_t used = 0;
    g_sourceBuffer[0] = '\0';
    // Text that does not fit is refused whole: a cut source would compile
    // into something else or fail far from the cause.
    for (int i = 0; i < defineCount; ++i) {
        if (!defines || !defines[i]) return -1;
        if (!append(&used, "#define ") || !append(&used, defines[i]) || !append(&used, "\n")) return -1;
    }
    if (!append(&used, source)) return -1;
    return QelvShader_Create(shader, g_sourceBuffer, type);
}

int QelvShader_CreateFromFileEx(GLuint* shader, const char* path, GLenum type, const char* const* defines,
                                int defineCount) {
    QelvResFile file;
    QelvResFile_Create(&file, path);
    if (!QelvResFile_IsOpen(&file)) {
        QelvSystem_Printf("ERROR:<QelvShader_CreateFromFileEx> Read file %s failed!\n", path ? path : "(null)");
        return -1;
    }
    int result = QelvShader_CreateFromMemEx(shader, QelvResFile_StringPtr(&file), type, defines, defineCount);
    QelvResFile_Release(&file);
    return result;
}

int QelvShader_CreateWithBinary(GLuint* shader, const void* binary, GLsizei length, GLenum binaryFormat, GLenum type) {
    if (!shader) return -1;
    *shader = glCreateShader(type);
    glShaderBinary(1, shader, binaryFormat, binary, length);
    QELV_GL_CHECK(kModule);
    return 0;
}

int QelvShader_CreateProgram(GLuint* program, GLuint vertexShader, GLuint fragmentShader,
                             const char* const* attributeNames, int attributeCount, char* errorText) {
    if (!program) return -1;
    *program = glCreateProgram();
    if (errorText) errorText[0] = '\0';
    glAttachShader(*program, fragmentShader);
    QELV_GL_CHECK(kModule);
    glAttachShader(*program, vertexShader);
    QELV_GL_CHECK(kModule);
    for (int i = 0; i < attributeCount && attributeNames; ++i) {
        glBindAttribLocation(*program, static_cast<GLuint>(i), attributeNames[i]);
        QELV_GL_CHECK(kModule);
    }
    glLinkProgram(*program);
    QELV_GL_CHECK(kModule);
    GLint linked = GL_FALSE;
    glGetProgramiv(*program, GL_LINK_STATUS, &linked);
    QELV_GL_CHECK(kModule);
    if (linked == GL_TRUE) {
        QelvRenderState_UseProgram(*program);
        return 0;
    }

    GLint length = 0;
    glGetProgramiv(*program, GL_INFO_LOG_LENGTH, &length);
    QELV_GL_CHECK(kModule);
    if (length < 0) length = 0;
    char* log = static_cast<char*>(QelvMemory_Alloc(static_cast<size_t>(length) + 1));
    if (log) {
        log[length] = '\0';
        glGetProgramInfoLog(*program, length + 1, nullptr, log);
        QELV_GL_CHECK(kModule);
        if (errorText) {
            // Every caller passes a buffer of QELV_SHADER_ERROR_TEXT bytes.
            size_t n = std::strlen(log);
            if (n > QELV_SHADER_ERROR_TEXT - 1) n = QELV_SHADER_ERROR_TEXT - 1;
            std::memcpy(errorText, log, n);
            errorText[n] = '\0';
        }
        QelvMemory_Free(log);
    }
    return -1;
}

int QelvShaderProgram_Create(QelvShaderProgram* record, int kind) {
    if (!record) return -1;
    record->kind = kind;
    const char* vertex;
    const char* fragment;
    const char* const* attributes;
    int attributeCount;
    if (kind == 1) {
        vertex = kKind1Vertex;
        fragment = kKind1Fragment;
        attributes = kKind1Attributes;
        attributeCount = 4;
    } else if (kind == 2) {
        vertex = kKind2Vertex;
        fragment = kKind2Fragment;
        attributes = kKind2Attributes;
        attributeCount = 3;
    } else {
        return -1;
    }

    // The shaders of an earlier record are flagged for deletion here: GL
    // frees them with that record's program, so they neither leak nor get
    // deleted twice when the module's pair is replaced.
    if (g_programVertexShader) {
        glDeleteShader(g_programVertexShader);
        QELV_GL_CHECK(kModule);
    }
    if (g_programFragmentShader) {
        glDeleteShader(g_programFragmentShader);
        QELV_GL_CHECK(kModule);
    }
    QelvShader_Create(&g_programVertexShader, vertex, GL_VERTEX_SHADER);
    QelvShader_Create(&g_programFragmentShader, fragment, GL_FRAGMENT_SHADER);
    GLuint program = 0;
    QelvShader_CreateProgram(&program, g_programVertexShader, g_programFragmentShader, attributes, attributeCount,
                             nullptr);
    record->program = program;
    if (kind == 2) {
        record->lightDirectionLocation = glGetUniformLocation(program, "LightDirection");
        record->lightColorLocation = glGetUniformLocation(program, "LightColor");
        record->globalAlphaLocation = glGetUniformLocation(program, "GlobalAlpha");
    }
    glUniform1i(glGetUniformLocation(program, "sTexture"), 0);
    record->mvpMatrixLocation = glGetUniformLocation(program, "MVPMatrix");
    return 0;
}

void QelvShaderProgram_Apply(const QelvShaderProgram* record) {
    QelvRenderState_UseProgram(record ? record->program : 0);
}

void QelvShaderProgram_Release(QelvShaderProgram* record) {
    QelvRenderState_UseProgram(0);
    if (record && record->program) {
        glDeleteProgram(record->program);
        QELV_GL_CHECK(kModule);
        // A second release must not delete a name GL may have handed out again.
        record->program = 0;
    }
    if (g_programVertexShader) {
        glDeleteShader(g_programVertexShader);
        QELV_GL_CHECK(kModule);
    }
    if (g_programFragmentShader) {
        glDeleteShader(g_programFragmentShader);
        QELV_GL_CHECK(kModule);
    }
    g_programVertexShader = 0;
    g_programFragmentShader = 0;
}

}  // extern "C"

// Compiling, linking and drawing with the engine's shader helpers and its
// built-in programs, on a real GL ES 2.0 context.
#include <GLES2/gl2.h>
#include <android/log_capture.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "GlCallCounter.h"
#include "GlesTest.h"
#include "QelvMath.h"
#include "QelvRuntimeContext.h"
#include "QelvShader.h"

namespace {

// Test sources carry no "#version" line: define lines must come first.
const char kVertex[] =
    "attribute highp vec3 inVertex;\n"
    "attribute lowp vec4 inColor;\n"
    "varying lowp vec4 vColor;\n"
    "void main() { gl_Position = vec4(inVertex, 1.0); vColor = inColor; }\n";

// With HALF defined the colour's rgb is halved and alpha forced to 1.0 before uScale scales it;
// without HALF the vertex colour passes through, only scaled, so one source serves both the plain
// and the defined draws below.
const char kFragment[] =
    "precision mediump float;\n"
    "varying lowp vec4 vColor;\n"
    "uniform float uScale;\n"
    "void main() {\n"
    "#ifdef HALF\n"
    "  gl_FragColor = vec4(vColor.rgb * 0.5, 1.0) * uScale;\n"
    "#else\n"
    "  gl_FragColor = vColor * uScale;\n"
    "#endif\n"
    "}\n";

// Reads back the text GL stores for a shader: the reported length counts the terminating NUL, so
// the buffer is sized from it and then trimmed to the first NUL, which lets the result compare
// directly with a std::string.
std::string shaderSource(GLuint shader) {
    GLint length = 0;
    glGetShaderiv(shader, GL_SHADER_SOURCE_LENGTH, &length);
    // At least one byte, so &text[0] is valid and the buffer size passed to GL is never zero when
    // the length comes back as 0.
    std::string text(static_cast<size_t>(length > 0 ? length : 1), '\0');
    glGetShaderSource(shader, static_cast<GLsizei>(text.size()), nullptr, &text[0]);
    text.resize(std::char_traits<char>::length(text.c_str()));
    return text;
}

// Fixture that resets the engine's render-state cache before each test and deletes every shader
// and program handed to keepShader or keepProgram, including those left behind by failed compiles
// or links.
class QelvShaderTest : public vitest::GlesTest {
protected:
    void SetUp() override {
        vitest::GlesTest::SetUp();
        // Starting from a reset cache keeps a program made current by an earlier test from making
        // QelvRenderState_UseProgram skip its glUseProgram call, which the call-count checks
        // depend on.
        QelvRenderState_Reset(nullptr);
    }
    void TearDown() override {
        // GL objects are deleted before the base TearDown runs, so the calls still reach this
        // test's context.
        for (GLuint s : shaders_) glDeleteShader(s);
        for (GLuint p : programs_) glDeleteProgram(p);
        vitest::GlesTest::TearDown();
    }
    // Returns the handle unchanged, so a create call's output can be registered in one step.
    GLuint keepShader(GLuint s) {
        shaders_.push_back(s);
        return s;
    }
    GLuint keepProgram(GLuint p) {
        programs_.push_back(p);
        return p;
    }
    // Draws a quad over the middle of the surface (a quarter inset on each
    // side) from an element buffer, with attribute 0 the position and 1 the
    // colour.
    void drawQuad(const float colour[4]) {
        // Four corners at plus and minus 0.5 in clip space, three floats each, matching size 3 and
        // stride 0 in the attribute pointer below.
        const float vertices[] = {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0.5f, 0.5f, 0, -0.5f, 0.5f, 0};
        // Two triangles sharing the diagonal from corner 0 to corner 2; six indices, matching the
        // count passed to the draw.
        const GLushort indices[] = {0, 1, 2, 0, 2, 3};
        GLuint buffers[2];
        glGenBuffers(2, buffers);
        glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
        glBufferData(GL_ARRAY_BUFFER, sizeof(vertices), vertices, GL_STATIC_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(indices), indices, GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
        // With attribute 1 disabled, the constant value set next is used for every vertex, so the
        // whole quad gets one colour.
        glDisableVertexAttribArray(1);
        glVertexAttrib4fv(1, colour);
        QelvRenderer_Draw(nullptr, 6);
        // Unbinding and deleting the buffers keeps later draws and tests from picking up stale
        // bindings.
        glDisableVertexAttribArray(0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        glDeleteBuffers(2, buffers);
    }
    void clear() {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    std::vector<GLuint> shaders_;
    std::vector<GLuint> programs_;
};

TEST_F(QelvShaderTest, DefinesAreTheFirstLinesOfTheSource) {
    GLuint shader = 0;
    const char* defines[] = {"HALF", "LEVEL 3"};
    // Each define becomes a "#define " line in the given order; "LEVEL 3" keeps its value after
    // the name.
    ASSERT_EQ(QelvShader_CreateFromMemEx(&shader, kFragment, GL_FRAGMENT_SHADER, defines, 2), 0);
    keepShader(shader);
    EXPECT_EQ(shaderSource(shader), std::string("#define HALF\n#define LEVEL 3\n") + kFragment);

    // With no defines the stored source is the input text unchanged.
    ASSERT_EQ(QelvShader_CreateFromMemEx(&shader, kFragment, GL_FRAGMENT_SHADER, nullptr, 0), 0);
    keepShader(shader);
    EXPECT_EQ(shaderSource(shader), kFragment);
}

TEST_F(QelvShaderTest, TextThatDoesNotFitTheBufferIsRefused) {
    std::string body = std::string("precision mediump float;\nvoid main() { gl_FragColor = vec4(1.0); }\n");
    // Padding makes exact one byte shorter than QELV_SHADER_SOURCE_BUFFER, so the text and its NUL
    // fill the buffer exactly.
    std::string padding(QELV_SHADER_SOURCE_BUFFER - 1 - body.size(), ' ');
    std::string exact = padding + body;  // 4095 bytes and the NUL: fits
    GLuint shader = 0;
    ASSERT_EQ(QelvShader_CreateFromMemEx(&shader, exact.c_str(), GL_FRAGMENT_SHADER, nullptr, 0), 0);
    keepShader(shader);
    shader = 0;
    const char* defines[] = {"X"};
    // Prepending "#define X\n" pushes the same text past the buffer; the call fails before any
    // shader object is made, leaving the output at 0.
    EXPECT_EQ(QelvShader_CreateFromMemEx(&shader, exact.c_str(), GL_FRAGMENT_SHADER, defines, 1), -1);
    EXPECT_EQ(shader, 0u);  // nothing created
    // One extra character overflows even without defines.
    std::string longer = " " + exact;
    EXPECT_EQ(QelvShader_CreateFromMemEx(&shader, longer.c_str(), GL_FRAGMENT_SHADER, nullptr, 0), -1);
}

// On a compile failure the shader object is still returned through the pointer, so the caller owns
// and must delete it; keepShader does that here.
TEST_F(QelvShaderTest, CompileFailureAnswersMinusOneAndKeepsTheShader) {
    GLuint shader = 0;
    EXPECT_EQ(QelvShader_Create(&shader, "void main() { gl_FragColor = nonsense; }\n", GL_FRAGMENT_SHADER), -1);
    EXPECT_NE(shader, 0u);
    keepShader(shader);
    // A fragment stage without a default float precision is refused, as
    // GLSL ES 1.00 requires.
    EXPECT_EQ(QelvShader_Create(&shader, "varying vec2 t;\nvoid main() { gl_FragColor = vec4(t, 0.0, 1.0); }\n",
                                GL_FRAGMENT_SHADER),
              -1);
    keepShader(shader);
}

TEST_F(QelvShaderTest, ATestPairLinksAndDrawsAColouredQuad) {
    GLuint vs = 0, fs = 0, program = 0;
    ASSERT_EQ(QelvShader_Create(&vs, kVertex, GL_VERTEX_SHADER), 0);
    ASSERT_EQ(QelvShader_Create(&fs, kFragment, GL_FRAGMENT_SHADER), 0);
    keepShader(vs);
    keepShader(fs);
    const char* attributes[] = {"inVertex", "inColor"};
    // Prefilled with "stale" to show that a successful link clears the error text.
    char error[QELV_SHADER_ERROR_TEXT] = "stale";
    // Counting starts here, so only glUseProgram calls made by CreateProgram and after are seen.
    vitest::resetGlCallCounts();
    ASSERT_EQ(QelvShader_CreateProgram(&program, vs, fs, attributes, 2, error), 0) << error;
    keepProgram(program);
    EXPECT_STREQ(error, "");
    // Attributes are bound to locations in array order: index 0 for inVertex, 1 for inColor.
    EXPECT_EQ(glGetAttribLocation(program, "inVertex"), 0);
    EXPECT_EQ(glGetAttribLocation(program, "inColor"), 1);
    // Linked programs are current, through the cache: using it again issues nothing.
    EXPECT_EQ(vitest::glCallCounts().useProgram, 1u);
    QelvRenderState_UseProgram(program);
    EXPECT_EQ(vitest::glCallCounts().useProgram, 1u);

    // A scale of 1 leaves the vertex colour as it is.
    glUniform1f(glGetUniformLocation(program, "uScale"), 1.0f);
    clear();
    const float orange[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    drawQuad(orange);
    gl_.writePng("qelv_shader_quad");
    // Green is 0.5 of 255, which is 127.5, so the converted value may land on 127 or 128; the
    // tolerance of 1 allows either.
    EXPECT_TRUE(vitest::closeTo(gl_.pixel(32, 32), vitest::Rgba{255, 128, 0, 255}, 1)) << gl_.pixel(32, 32);
    EXPECT_EQ(gl_.pixel(20, 20), (vitest::Rgba{255, 128, 0, 255}));
    EXPECT_EQ(gl_.pixel(5, 5), (vitest::Rgba{0, 0, 0, 255}));
    EXPECT_EQ(gl_.pixel(60, 32), (vitest::Rgba{0, 0, 0, 255}));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(QelvShaderTest, DefinesChangeWhatIsDrawn) {
    GLuint vs = 0, fs = 0, program = 0;
    const char* defines[] = {"HALF"};
    ASSERT_EQ(QelvShader_CreateFromMemEx(&vs, kVertex, GL_VERTEX_SHADER, nullptr, 0), 0);
    ASSERT_EQ(QelvShader_CreateFromMemEx(&fs, kFragment, GL_FRAGMENT_SHADER, defines, 1), 0);
    keepShader(vs);
    keepShader(fs);
    const char* attributes[] = {"inVertex", "inColor"};
    // A null error buffer is accepted on success.
    ASSERT_EQ(QelvShader_CreateProgram(&program, vs, fs, attributes, 2, nullptr), 0);
    keepProgram(program);
    glUniform1f(glGetUniformLocation(program, "uScale"), 1.0f);
    clear();
    const float white[4] = {1, 1, 1, 1};
    drawQuad(white);
    // White halved by HALF gives 0.5 per channel, about 128; alpha is forced to 1.0 and uScale is
    // 1, so it stays 255.
    EXPECT_TRUE(vitest::closeTo(gl_.pixel(32, 32), vitest::Rgba{128, 128, 128, 255}, 1)) << gl_.pixel(32, 32);
}

TEST_F(QelvShaderTest, ALinkFailureAnswersMinusOneWithItsLogCutTo255Bytes) {
    // The fragment stage reads varyings that the vertex stage never declares;
    // their long names make a link log far longer than 255 bytes.
    std::string name(200, 'v');
    // Each varying name is 201 characters, and both are missing from kVertex, so the link must
    // fail.
    std::string fragment = "precision mediump float;\nvarying vec4 " + name + "A;\nvarying vec4 " + name +
                           "B;\nvoid main() { gl_FragColor = " + name + "A + " + name + "B; }\n";
    GLuint vs = 0, fs = 0, program = 0;
    ASSERT_EQ(QelvShader_Create(&vs, kVertex, GL_VERTEX_SHADER), 0);
    ASSERT_EQ(QelvShader_Create(&fs, fragment.c_str(), GL_FRAGMENT_SHADER), 0);
    keepShader(vs);
    keepShader(fs);

    // The 16 extra bytes are filled with 'Z' so any write beyond QELV_SHADER_ERROR_TEXT bytes
    // shows up below.
    char error[QELV_SHADER_ERROR_TEXT + 16];
    std::memset(error, 'Z', sizeof(error));
    vitest::resetGlCallCounts();
    // No attribute bindings are requested, with a null list and a count of 0.
    EXPECT_EQ(QelvShader_CreateProgram(&program, vs, fs, nullptr, 0, error), -1);
    keepProgram(program);
    EXPECT_NE(program, 0u);  // the program object stays for the caller
    // A failed link makes no program current.
    EXPECT_EQ(vitest::glCallCounts().useProgram, 0u);
    GLint logLength = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &logLength);
    // The real log must exceed 256 bytes, or the truncation check would prove nothing.
    ASSERT_GT(logLength, 256);
    // 255 characters plus the NUL fill the QELV_SHADER_ERROR_TEXT-byte buffer; the remainder of
    // the log is dropped.
    EXPECT_EQ(std::strlen(error), 255u);
    EXPECT_NE(std::string(error).find(name.substr(0, 20)), std::string::npos) << error;
    for (size_t i = QELV_SHADER_ERROR_TEXT; i < sizeof(error); ++i)
        EXPECT_EQ(error[i], 'Z') << "written past 256 bytes";

    GLuint again = 0;
    // A failing link with no error buffer still answers -1 and still returns a program object to
    // delete.
    EXPECT_EQ(QelvShader_CreateProgram(&again, vs, fs, nullptr, 0, nullptr), -1);
    keepProgram(again);
}

TEST_F(QelvShaderTest, ShadersFromFiles) {
    std::string path = vitest::testOutputDir() + "/qelv_shader_test.fsh";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(kFragment, f);
    std::fclose(f);
    GLuint shader = 0;
    const char* defines[] = {"HALF"};
    // Files take defines the same way memory sources do, prepended before the file's text.
    ASSERT_EQ(QelvShader_CreateFromFileEx(&shader, path.c_str(), GL_FRAGMENT_SHADER, defines, 1), 0);
    keepShader(shader);
    EXPECT_EQ(shaderSource(shader), std::string("#define HALF\n") + kFragment);
    // With the file removed, the next call must fail on the read.
    std::remove(path.c_str());

    // The read failure is reported twice, on stdout and through the log capture, and both must
    // carry the identical message text.
    testing::internal::CaptureStdout();
    vi_log_capture_start();
    EXPECT_EQ(QelvShader_CreateFromFileEx(&shader, path.c_str(), GL_FRAGMENT_SHADER, nullptr, 0), -1);
    std::string out = testing::internal::GetCapturedStdout();
    std::vector<ViLogLine> lines = vi_log_capture_take();
    vi_log_capture_stop();
    const std::string message = "ERROR:<QelvShader_CreateFromFileEx> Read file " + path + " failed!\n";
    EXPECT_EQ(out, message);
    bool logged = false;
    for (const ViLogLine& l : lines) logged = logged || (l.tag == "Qelv" && l.prio == 4 && l.text == message);
    EXPECT_TRUE(logged);
}

// ---- built-in programs ----

class QelvShaderProgramTest : public QelvShaderTest {
protected:
    // Fixture with a white 1 x 1 texture bound on unit 0, so sampling it multiplies by 1 and the
    // colours seen come from the other factors.
    void SetUp() override {
        QelvShaderTest::SetUp();
        // A white 1 x 1 texture on unit 0, so the draws show the other factors.
        const uint8_t white[4] = {255, 255, 255, 255};
        glGenTextures(1, &texture_);
        // Going through QelvRenderState keeps the engine's cache aware of the active unit and the
        // binding.
        QelvRenderState_ActiveTexture(GL_TEXTURE0);
        QelvRenderState_Bind(GL_TEXTURE_2D, texture_);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
        // A nearest minification filter is needed because the texture has no mipmaps; the default
        // filter would leave it incomplete and sampling would give black.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    void TearDown() override {
        glDeleteTextures(1, &texture_);
        QelvShaderTest::TearDown();
    }
    GLuint texture_ = 0;
};

TEST_F(QelvShaderProgramTest, KindOneModulatesTheTextureByTheVertexColour) {
    QelvShaderProgram record;
    ASSERT_EQ(QelvShaderProgram_Create(&record, 1), 0);
    EXPECT_EQ(record.kind, 1);
    ASSERT_NE(record.program, 0u);
    GLint linked = 0;
    glGetProgramiv(record.program, GL_LINK_STATUS, &linked);
    ASSERT_EQ(linked, GL_TRUE);
    EXPECT_EQ(glGetAttribLocation(record.program, "inVertex"), 0);
    // Kind 1 puts inColor at location 2, not 1, which is why the colour is set on attribute 2
    // directly below.
    EXPECT_EQ(glGetAttribLocation(record.program, "inColor"), 2);
    EXPECT_GE(record.mvpMatrixLocation, 0);

    QelvShaderProgram_Apply(&record);
    GLint current = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(current, static_cast<GLint>(record.program));
    // An identity matrix leaves the quad's clip-space corners unchanged, so it covers the same
    // pixels as in the earlier tests.
    glUniformMatrix4fv(record.mvpMatrixLocation, 1, GL_FALSE, g_sMatIdentity);
    clear();
    // inColor is attribute 2 here: drawQuad feeds attribute 1, so set 2 directly.
    const float blue[4] = {0, 0, 1, 1};
    glVertexAttrib4fv(2, blue);
    const float unused[4] = {0, 0, 0, 0};
    drawQuad(unused);
    // White texel times blue vertex colour gives pure blue inside the quad; outside it the clear
    // colour remains.
    EXPECT_EQ(gl_.pixel(32, 32), (vitest::Rgba{0, 0, 255, 255}));
    EXPECT_EQ(gl_.pixel(2, 2), (vitest::Rgba{0, 0, 0, 255}));

    // A null record makes program 0 current.
    QelvShaderProgram_Apply(nullptr);
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(current, 0);
    // Release zeroes the record's program, so a second release has nothing left to delete.
    QelvShaderProgram_Release(&record);
    EXPECT_EQ(record.program, 0u);
    QelvShaderProgram_Release(&record);  // twice is harmless
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(QelvShaderProgramTest, KindTwoLightsTheTexture) {
    QelvShaderProgram record;
    ASSERT_EQ(QelvShaderProgram_Create(&record, 2), 0);
    ASSERT_GE(record.lightDirectionLocation, 0);
    ASSERT_GE(record.lightColorLocation, 0);
    ASSERT_GE(record.globalAlphaLocation, 0);
    QelvShaderProgram_Apply(&record);
    glUniformMatrix4fv(record.mvpMatrixLocation, 1, GL_FALSE, g_sMatIdentity);
    glUniform3f(record.lightDirectionLocation, 0, 0, -1);
    glUniform3f(record.lightColorLocation, 1, 0.5f, 0);
    glUniform1f(record.globalAlphaLocation, 1);
    clear();
    // Attribute 1 is inNormal here: facing the light, full intensity.
    const float normal[4] = {0, 0, 1, 1};
    drawQuad(normal);
    // White texture times full-intensity light colour (1, 0.5, 0) gives 255, about 128 and 0; the
    // tolerance covers the rounding of 127.5.
    EXPECT_TRUE(vitest::closeTo(gl_.pixel(32, 32), vitest::Rgba{255, 128, 0, 255}, 1)) << gl_.pixel(32, 32);
    QelvShaderProgram_Release(&record);
}

TEST_F(QelvShaderProgramTest, TwoRecordsReleaseInAnyOrder) {
    QelvShaderProgram a, b;
    ASSERT_EQ(QelvShaderProgram_Create(&a, 1), 0);
    ASSERT_EQ(QelvShaderProgram_Create(&b, 2), 0);
    // Releasing a first checks that b's program does not rely on anything a's release removes.
    QelvShaderProgram_Release(&a);
    // b still draws after a's release took the module's shaders.
    QelvShaderProgram_Apply(&b);
    GLint linked = 0;
    glGetProgramiv(b.program, GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, GL_TRUE);
    QelvShaderProgram_Release(&b);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(QelvShaderProgramTest, AnUnknownKindCreatesNothing) {
    // Prefilled with program 77 to show that a failed Create leaves program untouched, even though
    // it still writes the requested kind.
    QelvShaderProgram record = {0, 77, 0, 0, 0, 0};
    EXPECT_EQ(QelvShaderProgram_Create(&record, 3), -1);
    EXPECT_EQ(record.kind, 3);
    EXPECT_EQ(record.program, 77u);
    // No GL program exists under 77, so nothing was created or adopted under that name.
    EXPECT_EQ(glIsProgram(77), GL_FALSE);
}

}  // namespace

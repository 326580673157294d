// A Gaussian-like blur of a small texture: 5 x 5 taps with binomial weights
// (1 4 6 4 1), `spread` texels apart. Run on a quarter-size copy of what lies
// behind a bar, it matches a blur of deviation 8 at full size for a sliver
// of the cost.
#version 440

layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;

layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    vec2 texel;
    float spread;
};

layout(binding = 1) uniform sampler2D source;

void main()
{
    const float weights[5] = float[](1.0, 4.0, 6.0, 4.0, 1.0);
    vec4 sum = vec4(0.0);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 5; ++x) {
            vec2 offset = vec2(float(x - 2), float(y - 2)) * spread * texel;
            sum += weights[x] * weights[y] * texture(source, qt_TexCoord0 + offset);
        }
    }
    fragColor = sum / 256.0 * qt_Opacity;
}

// Draws a texture inside a rectangle with rounded corners: the corners fade
// out over one pixel, so the edge is smooth.
#version 440

layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;

layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    vec2 size;     // the item's size in pixels
    float radius;  // the corners' radius in pixels
};

layout(binding = 1) uniform sampler2D source;

void main()
{
    vec2 p = qt_TexCoord0 * size;
    vec2 inner = clamp(p, vec2(radius), size - vec2(radius));
    float outside = length(p - inner) - radius;
    float coverage = clamp(0.5 - outside, 0.0, 1.0);
    fragColor = texture(source, qt_TexCoord0) * coverage * qt_Opacity;
}

#version 440
// A layer shown inside a rounded rectangle of the item's size: what lies
// outside the corners' arcs is transparent, with one unit of soft edge.
// `radius` half the shorter side gives a circle.

layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;

layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    vec2 itemSize;
    float radius;
};

layout(binding = 1) uniform sampler2D source;

void main()
{
    vec2 halfSize = itemSize * 0.5;
    vec2 corner = abs(qt_TexCoord0 * itemSize - halfSize) - (halfSize - vec2(radius));
    float distance = length(max(corner, 0.0)) + min(max(corner.x, corner.y), 0.0) - radius;
    float coverage = clamp(0.5 - distance, 0.0, 1.0);
    fragColor = texture(source, qt_TexCoord0) * coverage * qt_Opacity;
}

#version 440
// The glow of a box: a rectangle of `boxSize` with corners of `radius`,
// centred in the item, blurred by a Gaussian of deviation `sigma`, in
// `color` (opaque) at `strength`. Across each row the blurred box has a
// closed form (the error function between the row's two edges); down the
// rows it is summed over four samples of the Gaussian.

layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;

layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    vec2 itemSize;
    vec2 boxSize;
    float radius;
    float sigma;
    vec4 color;
    float strength;
};

// The error function, to within 5e-4 (an Abramowitz and Stegun form).
vec2 erf2(vec2 x)
{
    vec2 s = sign(x);
    vec2 a = abs(x);
    vec2 t = 1.0 + (0.278393 + (0.230389 + 0.078108 * (a * a)) * a) * a;
    t *= t;
    return s - s / (t * t);
}

float gaussian(float x, float deviation)
{
    return exp(-(x * x) / (2.0 * deviation * deviation)) / (2.50662827 * deviation);
}

// The blurred row at height y (from the box's centre) at x.
float row(float x, float y, vec2 halfSize, float corner, float deviation)
{
    float inset = min(halfSize.y - corner - abs(y), 0.0);
    float edge = halfSize.x - corner + sqrt(max(0.0, corner * corner - inset * inset));
    vec2 sides = 0.5 + 0.5 * erf2((x + vec2(-edge, edge)) * (0.70710678 / deviation));
    return sides.y - sides.x;
}

void main()
{
    vec2 halfSize = boxSize * 0.5;
    float corner = min(radius, min(halfSize.x, halfSize.y));
    float deviation = max(sigma, 0.001);
    vec2 point = qt_TexCoord0 * itemSize - itemSize * 0.5;

    float low = point.y - halfSize.y;
    float high = point.y + halfSize.y;
    float start = clamp(-3.0 * deviation, low, high);
    float end = clamp(3.0 * deviation, low, high);
    float step = (end - start) / 4.0;
    float y = start + step * 0.5;
    float coverage = 0.0;
    for (int i = 0; i < 4; ++i) {
        coverage += row(point.x, point.y - y, halfSize, corner, deviation) * gaussian(y, deviation) * step;
        y += step;
    }
    fragColor = vec4(color.rgb, 1.0) * (clamp(coverage, 0.0, 1.0) * strength * qt_Opacity);
}

"""Doubles as the reference tables write them, for the scripts beside this file."""


def hex_float(x):
    """x as C's %a writes it: 0x1.8p+1, 0x0p+0, 0x0.0000000000001p-1022."""
    h = x.hex()
    mantissa, exponent = h.split("p")
    mantissa = mantissa.rstrip("0").rstrip(".") if "." in mantissa else mantissa
    if mantissa.endswith("x"):
        mantissa += "0"
    return f"{mantissa}p{exponent}"
